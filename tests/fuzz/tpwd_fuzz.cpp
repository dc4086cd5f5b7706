// The 淘口令 answer reader and the post it goes into: the first piece is the platform's answer, the second (when
// there is one) a template as a user's file may hold it.
#include "fuzz/fuzz_support.h"
#include "collect/post_template.h"
#include "collect/tpwd_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::fuzz::Pieces pieces(data, size);
    const std::string_view body = pieces.next();
    const tk::TpwdResult result = tk::TpwdFromAnswer({200, std::string(body)});
    if (result.ok()) {
        tk::fuzz::Check(!result.simple.empty() && !result.model.empty(), "a code in both forms");
        for (const std::string* code : {&result.simple, &result.model}) {
            tk::fuzz::Check(code->size() <= tk::kMaxTpwdBytes, "a code of sane length");
            for (unsigned char c : *code) tk::fuzz::Check(c >= 0x20 && c != '<' && c != '>', "a one-line plain code");
        }
    } else {
        tk::fuzz::Check(result.simple.empty() && result.model.empty(), "no code with a failure");
    }
    if (pieces.empty()) return 0;
    const std::string_view text = pieces.next();
    tk::PostTemplate post;
    if (tk::ParsePostTemplate(text, &post)) return 0;
    tk::ProductRecord product;
    product[tk::ColTitle] = std::string(text.substr(0, 64));
    const std::string filled = tk::FillPost(post, tk::PostValuesOf(product, result.simple));
    if (post.uses(tk::FieldTpwd)) tk::fuzz::Check(filled.find(result.simple) != std::string::npos, "the code in the post");
    return 0;
}
