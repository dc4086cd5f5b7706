// 淘口令 against sample-search's /router/rest: both answer forms, a link it did not hand out, a ban waited out, a
// server that never answers; taoke-cli tpwd and collect --posts.
#include "collect/open_api_client.h"
#include "collect/post_batch.h"
#include "support/loopback_http.h"
#include "e2e/sample_router.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

using namespace tk;

namespace {

// The ad zone must appear in every promotion link the router hands out.
const char* const kKey = "10000001";
const char* const kSecret = "tpwd-secret-Qx7";
const char* const kAdzone = "109876";

struct Router : tk::test::SampleRouter {
    Router() : SampleRouter(kKey, kSecret) {}
};

// simplify picks which of the two answer forms the router sends.
OpenApiConfig Config(const std::string& url, bool simplify = true) {
    OpenApiConfig c;
    c.url = url;
    c.appKey = kKey;
    c.appSecret = kSecret;
    c.adzoneId = kAdzone;
    c.simplify = simplify;
    return c;
}

// One page of products from the router, as a run lists them.
std::vector<ProductRecord> Products(const OpenApiConfig& config, int count) {
    // A single call with default conditions for page 1, so it counts as one call against
    // --api-limit-after.
    SearchConditions c;
    OpenApiSource source(config, c);
    const OpenApiAnswer answer = source.call(1, count);
    std::vector<ProductRecord> rows;
    for (const OpenApiItem& item : answer.items) rows.push_back(ProductFromItem(item));
    return rows;
}

// ReadPostTemplates must report nothing wrong for these two templates, both ending in the code
// field, with the simple form.
PostTemplates Templates() {
    PostTemplates t;
    EXPECT_FALSE(ReadPostTemplates({"{短标题} {淘口令}", "{标题} {淘口令}", TpwdForm::Simple}, t));
    return t;
}

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

} // namespace

TEST(TpwdRouter, BothAnswerFormsGiveTheSameCodeForAPromotionLink) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    const std::vector<ProductRecord> rows = Products(Config(router.url()), 6);
    ASSERT_EQ(rows.size(), 6u);
    bool couponLink = false, clickLink = false;
    for (const ProductRecord& row : rows) {
        const std::string link = row.extras[ExtraPromotionLink];
        // The ad zone of the request is in the link, and the scheme is in front of it.
        EXPECT_NE(link.find(std::string("adzone=") + kAdzone), std::string::npos) << link;
        EXPECT_EQ(link.rfind("https://", 0), 0u) << link;
        couponLink |= link.find("uland.example/coupon") != std::string::npos;
        clickLink |= link.find("s.click.example") != std::string::npos;
        // A row counts as having a coupon exactly when its link is a coupon link.
        EXPECT_EQ(HasCoupon(row), link.find("uland.example/coupon") != std::string::npos) << link;

        const TpwdResult simplified = RequestTpwd(Config(router.url(), true), link);
        const TpwdResult wrapped = RequestTpwd(Config(router.url(), false), link);
        ASSERT_TRUE(simplified.ok()) << simplified.failure;
        ASSERT_TRUE(wrapped.ok()) << wrapped.failure;
        // The simple code is ￥, ten letters or digits, then ￥. Both answer forms must give the
        // same simple and model texts.
        EXPECT_TRUE(std::regex_match(simplified.simple, std::regex("￥[A-Za-z0-9]{10}￥"))) << simplified.simple;
        EXPECT_EQ(simplified.simple, wrapped.simple);
        EXPECT_EQ(simplified.model, wrapped.model);
        EXPECT_NE(simplified.model, simplified.simple);
    }
    EXPECT_TRUE(couponLink && clickLink);
}

TEST(TpwdRouter, ALinkItDidNotHandOutIsRefusedInChinese) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    // A link the router never handed out comes back with code 15, sub-code 20000, and a message in
    // Chinese.
    const TpwdResult r = RequestTpwd(Config(router.url()), "https://item.taobao.com/item.htm?id=1");
    EXPECT_FALSE(r.ok());
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, 15);
    EXPECT_EQ(r.error->subCode, "20000");
    EXPECT_EQ(r.failure.rfind("该链接不支持生成淘口令", 0), 0u) << r.failure;
}

TEST(TpwdRouter, ABatchWaitsOutTheRateLimitAndMakesEveryCode) {
    Router router;
    ASSERT_TRUE(router.start({"--api-limit-after", "8", "--api-ban-seconds", "1"})) << router.error();
    const OpenApiConfig config = Config(router.url());
    std::vector<ProductRecord> rows = Products(config, 12); // call 1 of 8
    ASSERT_EQ(rows.size(), 12u);
    // Thirteen rows but twelve distinct links. The progress line ends at 12/12, counting links
    // rather than rows.
    rows.push_back(rows.front()); // the same link again: asked for once
    // Starts the batch with no remembered codes, so every distinct link is requested here.
    ForgetTpwds();
    PostBatchOptions options;
    options.request = [config](const std::string& link) { return RequestTpwd(config, link); };
    std::vector<std::string> lines;
    options.progress = [&lines](const std::string& line) { lines.push_back(line); };
    const PostBatchResult r = MakePostCodes(rows, Templates(), TpwdForm::Simple, options);
    EXPECT_EQ(r.failed, 0) << PostBatchMessage(r, rows.size(), kPostsCopied);
    for (const std::string& code : r.codes) EXPECT_FALSE(code.empty());
    // With a limit after 8 calls, one already spent by Products, some links are refused and asked
    // again after the one-second ban.
    EXPECT_GT(r.requests, 12) << "the refused links asked again";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("开放平台限流") != std::string::npos;
    }));
    EXPECT_EQ(lines.back(), "正在生成淘口令 12/12");
}

TEST(TpwdRouter, AServerThatNeverAnswersEndsTheBatchWithACount) {
    tk::test::LoopbackHttpServer silent([](const tk::test::HttpRequest&) {
        tk::test::HttpReply reply;
        // The server never replies, so every request runs until answerWait ends it.
        reply.never = true;
        return reply;
    });
    ForgetTpwds();
    std::vector<ProductRecord> rows;
    for (int i = 0; i < 8; ++i) {
        ProductRecord p;
        p[ColTitle] = Gbk("静默商品" + std::to_string(i));
        p.extras[ExtraPromotionLink] = "https://s.click.example/t?e=" + std::to_string(i) + "&adzone=1";
        rows.push_back(p);
    }
    const OpenApiConfig config = Config(silent.url("/router/rest"));
    PostBatchOptions options;
    options.request = [config](const std::string& link) { return RequestTpwd(config, link); };
    options.answerWait = std::chrono::milliseconds(400);
    const PostBatchResult r = MakePostCodes(rows, Templates(), TpwdForm::Simple, options);
    EXPECT_EQ(r.failed, 8);
    // After three silent requests the batch stops asking, and all eight rows count as failed.
    EXPECT_EQ(r.requests, 3) << "no more asked once the platform kept silent";
    const std::string message = PostBatchMessage(r, rows.size(), kPostsCopied);
    EXPECT_EQ(message.rfind("8 条文案已复制，8 条淘口令生成失败：\n静默商品0：开放平台在 1 秒内没有回答", 0), 0u) << message;
    EXPECT_NE(message.find(kTpwdGivenUp), std::string::npos) << message;
}

namespace {
// HOME and XDG_CONFIG_HOME both point into a temporary directory, and the D-Bus address is
// removed, so the tool reads no user settings and uses no keyring.
struct Cli {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Cli() {
        const QString home = QString::fromStdString(tk::test::tempPath("tpwd-cli-config"));
        QDir().mkpath(home);
        env.insert("XDG_CONFIG_HOME", home);
        env.insert("HOME", home);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
    }
    int run(const QStringList& args, std::string* out, std::string* err) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(tk::test::cliBinary()), args);
        if (!p.waitForFinished(60000)) return -1;
        *out = p.readAllStandardOutput().toStdString();
        *err = p.readAllStandardError().toStdString();
        return p.exitCode();
    }
};
} // namespace

TEST(TpwdCli, OneCodeForALinkAndTheRefusalOfAnother) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    const std::string secretFile = tk::test::tempPath("tpwd-secret.txt");
    std::ofstream(secretFile) << kSecret << "\n";
    const QStringList flags = {"--api-url", QString::fromStdString(router.url()), "--app-key", kKey,
                               "--app-secret-file", QString::fromStdString(secretFile), "--adzone", kAdzone};
    const std::string link = Products(Config(router.url()), 1).at(0).extras[ExtraPromotionLink];
    // The code the tool prints must equal the one asked for directly with the same link.
    const TpwdResult expected = RequestTpwd(Config(router.url()), link);
    Cli cli;
    std::string out, err;
    ASSERT_EQ(cli.run(QStringList{"tpwd", QString::fromStdString(link)} + flags, &out, &err), 0) << err;
    EXPECT_EQ(out, expected.simple + "\n");
    ASSERT_EQ(cli.run(QStringList{"tpwd", QString::fromStdString(link), "--tpwd-form", "model"} + flags, &out, &err), 0);
    EXPECT_EQ(out, expected.model + "\n");
    // A link that cannot be converted exits 3 with nothing on stdout and the reason on stderr. No
    // link at all is a usage error, exit 2.
    EXPECT_EQ(cli.run(QStringList{"tpwd", "https://example.com/x"} + flags, &out, &err), 3);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("该链接不支持生成淘口令"), std::string::npos) << err;
    EXPECT_EQ(cli.run({"tpwd"}, &out, &err), 2);
}

TEST(TpwdCli, CollectWritesThePostsAndRefusesABadTemplateBeforeTheRun) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    const std::string secretFile = tk::test::tempPath("posts-secret.txt");
    std::ofstream(secretFile) << kSecret << "\n";
    const std::string plain = tk::test::tempPath("plain.txt"), coupon = tk::test::tempPath("coupon.txt");
    std::ofstream(plain) << "{标题}\n【价格】{价格}元 {淘口令}\n";
    std::ofstream(coupon) << "{短标题} 券{优惠券} 到手{券后价}元 {淘口令}\n";
    const std::string posts = tk::test::tempPath("posts.txt");
    // One page gives 50 products; plain products use the first template and coupon products the
    // second.
    const QStringList run = {"collect", "--no-login", "--source", "api", "--api-url",
                             QString::fromStdString(router.url()), "--app-key", kKey, "--app-secret-file",
                             QString::fromStdString(secretFile), "--adzone", kAdzone, "--pages", "1",
                             "--template", QString::fromStdString(plain), "--template-coupon",
                             QString::fromStdString(coupon), "--posts", QString::fromStdString(posts)};
    Cli cli;
    std::string out, err;
    ASSERT_EQ(cli.run(run, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("50 条文案已导出"), std::string::npos) << out;
    const std::string text = ReadAll(posts);
    // 50 posts, a blank line between each two, every one with its code.
    size_t blank = 0;
    // Fifty posts separated by blank lines give 49 double newlines.
    for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++blank;
    EXPECT_EQ(blank, 49u);
    std::smatch m;
    std::string rest = text;
    size_t codes = 0;
    // Each search continues from the suffix after its match, so each code is counted once.
    while (std::regex_search(rest, m, std::regex("￥[A-Za-z0-9]{10}￥"))) {
        ++codes;
        rest = m.suffix();
    }
    EXPECT_EQ(codes, 50u);
    // Both templates were used: " 券" appears only in the coupon template and 【价格】 only in the
    // plain one.
    EXPECT_NE(text.find(" 券"), std::string::npos);
    EXPECT_NE(text.find("【价格】"), std::string::npos);

    // An unknown field: refused before anything is asked for, nothing written.
    const std::string bad = tk::test::tempPath("bad.txt");
    std::ofstream(bad) << "{标题} {口令}";
    const std::string none = tk::test::tempPath("none.txt");
    QStringList refused = run;
    // Only the values after these two flags change, so the refusal comes from the unknown field
    // and nothing else.
    refused[refused.indexOf("--template") + 1] = QString::fromStdString(bad);
    refused[refused.indexOf("--posts") + 1] = QString::fromStdString(none);
    EXPECT_EQ(cli.run(refused, &out, &err), 2);
    EXPECT_NE(err.find("未知的字段 {口令}"), std::string::npos) << err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(none)));
}
