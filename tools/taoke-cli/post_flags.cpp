/*
 * Parses the flags of collect's promotion texts, reads the template files, and writes the posts
 * file with a 淘口令 for each product. takePostFlags checks how the flags combine, so
 * readPostTemplates and writePosts can dereference templateFile and postsFile when posts are
 * wanted. The 淘口令 come from the open platform only when a configuration is passed.
 */
#include "post_flags.h"

#include "collect/post_batch.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace tk::cli {

bool takePostFlags(Args& args, PostFlags& flags, std::string& error) {
    bool missing = false;
    flags.templateFile = takeOption(args, "--template", &missing);
    flags.couponTemplateFile = takeOption(args, "--template-coupon", &missing);
    flags.postsFile = takeOption(args, "--posts", &missing);
    flags.form = takeOption(args, "--tpwd-form", &missing);
    // The else-if chain reports only the first problem, and the result relies on error being empty
    // on entry.
    if (missing) error = "a flag is missing its value";
    else if (flags.postsFile && !flags.templateFile) error = "--posts needs --template FILE";
    else if (!flags.postsFile && (flags.templateFile || flags.couponTemplateFile)) error = "--template needs --posts OUT";
    else if (flags.form && !TpwdFormNamed(*flags.form)) error = "--tpwd-form is simple or model";
    return error.empty();
}

std::optional<TpwdForm> TpwdFormNamed(const std::string& name) {
    if (name == "simple") return TpwdForm::Simple;
    if (name == "model") return TpwdForm::Model;
    return std::nullopt;
}

namespace {
bool ReadFile(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the template " + path;
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An editor's closing line break is not part of the post.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The UTF-8 byte order mark is removed after the trailing breaks are trimmed; it takes three
    // bytes.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return true;
}
} // namespace

bool readPostTemplates(const PostFlags& flags, PostTemplates& templates, TpwdForm& form, std::string& error) {
    PostSettings settings = LoadPostSettings();
    // The dereference holds because takePostFlags already refused an unknown form name.
    form = flags.form ? *TpwdFormNamed(*flags.form) : settings.form;
    if (!ReadFile(*flags.templateFile, settings.plainTemplate, error)) return false;
    // The coupon template copies the plain one and is replaced only when --template-coupon is
    // given.
    settings.couponTemplate = settings.plainTemplate;
    if (flags.couponTemplateFile && !ReadFile(*flags.couponTemplateFile, settings.couponTemplate, error)) return false;
    if (auto problem = ReadPostTemplates(settings, templates)) {
        error = *problem;
        return false;
    }
    return true;
}

int writePosts(const PostFlags& flags, const PostTemplates& templates, TpwdForm form,
               const std::vector<ProductRecord>& products, const std::optional<OpenApiConfig>& config) {
    PostBatchOptions options;
    options.request = [config](const std::string& link) {
        // Without a configuration, each link gets an answer carrying kOpenApiNoAnswer and the
        // platform is never called.
        if (!config) return TpwdResult{{}, {}, kOpenApiNoAnswer, false, std::nullopt};
        return RequestTpwd(*config, link);
    };
    options.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    options.progress = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const PostBatchResult result = MakePostCodes(products, templates, form, options);
    // A write failure returns 1 before the summary is printed.
    if (auto problem = WritePostsFile(*flags.postsFile, JoinPosts(templates, products, result.codes))) {
        std::printf("%s\n", problem->c_str());
        return 1;
    }
    std::printf("%s\n", PostBatchMessage(result, products.size(), kPostsExported).c_str());
    std::fflush(stdout);
    // Exit code 4 means the file was written but at least one 淘口令 failed.
    return result.failed > 0 ? 4 : 0;
}

} // namespace tk::cli
