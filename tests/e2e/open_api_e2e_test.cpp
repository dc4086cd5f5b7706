// The open platform source against sample-search's /router/rest, in-process and through taoke-cli.
#include "collect/open_api_client.h"
#include "collect/open_api_settings.h"
#include "e2e/sample_router.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tk;

namespace {

// The same key and secret go to the sample router and to the client config, so signatures match
// unless a case changes one side.
const char* const kKey = "10000001";
const char* const kSecret = "e2e-secret-Zq9";

struct Router : tk::test::SampleRouter {
    Router() : SampleRouter(kKey, kSecret) {}
};

// Keeps rows in memory. Notices are converted from GBK to UTF-8 so they compare with the UTF-8
// literals in the tests.
struct Sink : ProductSink {
    std::vector<ProductRecord> rows;
    std::vector<std::string> notices;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
    void notice(const std::string& line) override { notices.push_back(GbkToUtf8(line)); }
};

// Sign method, simplify and sort keep their defaults unless a test sets them.
OpenApiConfig Config(const std::string& url) {
    OpenApiConfig c;
    c.url = url;
    c.appKey = kKey;
    c.appSecret = kSecret;
    c.adzoneId = "109876";
    return c;
}

CollectOutcome Collect(const OpenApiConfig& config, const SearchConditions& conditions, Sink& sink,
                       std::vector<int>* pauses = nullptr) {
    CollectRequest request;
    request.conditions = conditions;
    // Records every pause requested. It sleeps only for 1000 ms, so a one-second ban is really
    // waited out while other pauses return at once.
    request.pause = [pauses](int ms) {
        if (pauses) pauses->push_back(ms);
        if (ms == 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    request.source = std::make_shared<OpenApiSource>(config, conditions);
    JsonDocument doc;
    return CollectProducts(request, sink, doc);
}

// lastPage is text. In these tests "2" gives two pages, 100 rows.
SearchConditions Pages(const char* keyword, const char* last) {
    SearchConditions c;
    c.keyword = Gbk(keyword);
    c.lastPage = last;
    return c;
}

// Returns an empty string when the file cannot be opened, such as /proc for a process that has
// ended.
std::string ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

} // namespace

// Six runs (three sign methods, each answer form), each compared cell by cell with the first one's
// rows, so signing and answer form must not change the result.
TEST(OpenApiAgainstSampleSearch, EverySignMethodAndBothFormsGiveTheSameRows) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    std::vector<ProductRecord> first;
    for (SignMethod method : {SignMethod::Md5, SignMethod::Hmac, SignMethod::HmacSha256})
        for (bool simplify : {true, false}) {
            OpenApiConfig config = Config(router.url());
            config.signMethod = method;
            config.simplify = simplify;
            Sink sink;
            const CollectOutcome out = Collect(config, Pages("男", "2"), sink);
            EXPECT_EQ(out.endReason, "") << GbkToUtf8(out.endReason);
            ASSERT_EQ(sink.rows.size(), 100u) << SignMethodName(method) << simplify;
            if (first.empty()) first = sink.rows;
            for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(sink.rows[i].cells, first[i].cells) << i;
        }
    // Rates arrive in both units and all read as percent; the link is the coupon link where there is one.
    bool couponLink = false, plainLink = false;
    for (const ProductRecord& r : first) {
        const double rate = std::atof(r[ColRate].c_str());
        // Whatever unit the server sends, each rate must read as a percent between 1 and 50.
        EXPECT_TRUE(rate >= 1 && rate <= 50) << r[ColRate];
        EXPECT_NE(GbkToUtf8(r[ColTitle]).find("男"), std::string::npos);
        couponLink |= r[ColLink].find("uland.example/coupon") != std::string::npos;
        plainLink |= r[ColLink].find("s.click.example") != std::string::npos;
        EXPECT_FALSE(r[ColItemId].empty());
    }
    EXPECT_TRUE(couponLink && plainLink);
}

TEST(OpenApiAgainstSampleSearch, ConditionsAndSortReachTheServer) {
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    // An empty keyword with one page, narrowed by store, price, rate and sales bounds.
    SearchConditions c = Pages("", "1");
    c.tmallOnly = true;
    c.priceFrom = "100";
    c.priceTo = "500";
    c.rateFrom = "10";
    c.minSales = "8000";
    OpenApiConfig config = Config(router.url());
    config.sort = "total_sales_des";
    Sink sink;
    Collect(config, c, sink);
    ASSERT_FALSE(sink.rows.empty());
    // Starts above any sales value, so the first row passes the non-increasing check that
    // total_sales_des requires.
    double last = 1e18;
    for (const ProductRecord& r : sink.rows) {
        const double price = std::atof(r[ColPrice].c_str()), sales = std::atof(r[ColSales].c_str());
        EXPECT_TRUE(price >= 100 && price <= 500) << price;
        EXPECT_GE(std::atof(r[ColRate].c_str()), 10);
        EXPECT_GE(sales, 8000);
        EXPECT_LE(sales, last);
        last = sales;
    }
    // The minimum-sales condition yields exactly one notice, the sales filter notice.
    EXPECT_EQ(sink.notices, (std::vector<std::string>{kOpenApiSalesFilterNotice}));
}

TEST(OpenApiAgainstSampleSearch, ErrorsTheServerCanBeToldToGive) {
    {   // Code 7 after one call, a one-second ban: waited out once, then the run goes on until the next ban.
        Router router;
        // Three pages are asked for: one ban is waited out, and the next ban ends the run, so 100
        // rows arrive and the end reason carries the platform's limit message.
        ASSERT_TRUE(router.start({"--api-limit-after", "1", "--api-ban-seconds", "1"})) << router.error();
        Sink sink;
        const CollectOutcome out = Collect(Config(router.url()), Pages("", "3"), sink);
        EXPECT_EQ(sink.rows.size(), 100u);
        ASSERT_FALSE(sink.notices.empty());
        EXPECT_NE(sink.notices.front().find("开放平台限流，"), std::string::npos);
        EXPECT_NE(GbkToUtf8(out.endReason).find("App Call Limited"), std::string::npos);
    }
    // Flags for the sample server and the expected start of the end reason. An empty reason means
    // the server gives no error answer.
    struct Case {
        QStringList flags;
        const char* reason; // empty: no error answer, the pages fail
    } cases[] = {
        {{"--api-error", "25"}, "开放平台返回错误：签名无效，请检查 App Key 和 App Secret 是否填对（Invalid signature）（请在“更多”菜单的“开放平台设置”"},
        {{"--api-error", "11"},
         "开放平台返回错误：本机的IP不在应用的IP白名单中，请在开放平台的应用设置里加入本机IP（Insufficient isv permissions "
         "请开通对应的API权限）（请在"},
        {{"--api-error", "500"}, ""},
        {{"--app-secret", "another"}, "开放平台返回错误：签名无效"},
    };
    for (const Case& c : cases) {
        Router router;
        ASSERT_TRUE(router.start(c.flags)) << router.error();
        Sink sink;
        const CollectOutcome out = Collect(Config(router.url()), Pages("", "2"), sink);
        EXPECT_TRUE(sink.rows.empty());
        // An error answer ends the run with its reason and counts no failed page. HTTP 500 leaves
        // the reason empty and counts both pages as failed.
        if (*c.reason) {
            EXPECT_EQ(GbkToUtf8(out.endReason).rfind(c.reason, 0), 0u) << GbkToUtf8(out.endReason);
            EXPECT_EQ(out.failedPages, 0);
        } else {
            EXPECT_EQ(out.endReason, "");
            EXPECT_EQ(out.failedPages, 2);
        }
    }
    // A clock ten minutes off is refused by the platform, here as there.
    Router router;
    ASSERT_TRUE(router.start()) << router.error();
    // The clock hook runs 11 minutes behind, and call(1, 1) asks for one item of page 1.
    OpenApiSource late(Config(router.url()), SearchConditions{}, PostOpenApi,
                       [] { return std::chrono::system_clock::now() - std::chrono::minutes(11); });
    const OpenApiAnswer answer = late.call(1, 1);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->msg, "Invalid timestamp");
    // A connection test with the real clock succeeds on the same router, so only the skewed
    // timestamp was refused.
    EXPECT_TRUE(TestOpenApiConnection(Config(router.url())).ok);
}

// taoke-cli with the secret in a file: the secret appears neither on its command line (what ps shows), nor in
// its output, nor in the settings file; the stored settings serve a run without flags.
TEST(OpenApiCli, RunsFromFlagsAndFromStoredSettingsWithoutShowingTheSecret) {
    Router router;
    // The 300 ms answer delay keeps the tool running long enough for its command line to be read.
    ASSERT_TRUE(router.start({"--delay-ms", "300"})) << router.error();
    const QString home = QString::fromStdString(tk::test::tempPath("cli-config"));
    QDir().mkpath(home);
    const std::string secretFile = tk::test::tempPath("secret.txt");
    std::ofstream(secretFile) << kSecret << "\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home);
    env.remove("DBUS_SESSION_BUS_ADDRESS"); // no keyring: the stored secret is in the 0600 file

    auto run = [&](const QStringList& flags, std::string* out, std::string* cmdline) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(tk::test::cliBinary()), QStringList{"collect", "--no-login", "--verbose"} + flags);
        if (!p.waitForStarted()) return -1;
        // The program's own command line, once the started process runs it (the sample service answers only
        // after its delay, so the run is still going).
        const QString proc = QStringLiteral("/proc/%1/cmdline").arg(p.processId());
        // Polls up to 400 times, 5 ms apart, for about two seconds in all. The /proc cmdline holds
        // NUL-separated arguments, and find still matches within them.
        for (int i = 0; i < 400 && ReadAll(proc).find("collect") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        *cmdline = ReadAll(proc);
        if (!p.waitForFinished(60000)) return -1;
        *out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
        return p.exitCode();
    };
    const QString file = QString::fromStdString(tk::test::tempPath("api.txt"));
    std::string out, cmdline;
    ASSERT_EQ(run({"--source", "api", "--api-url", QString::fromStdString(router.url()), "--app-key", kKey,
                   "--app-secret-file", QString::fromStdString(secretFile), "--adzone", "mm_1_2_109876", "--sort",
                   "tk_rate_des", "--keyword", "女", "--pages", "2", "--columns", "title,rate,link", "-o", file},
                  &out, &cmdline),
              0)
        << out;
    EXPECT_NE(cmdline.find("--app-secret-file"), std::string::npos);
    EXPECT_EQ(cmdline.find(kSecret), std::string::npos);
    EXPECT_EQ(out.find(kSecret), std::string::npos);
    // Two pages give 100 products, and the written file has one newline per product.
    EXPECT_NE(out.find("共采集到  100  个商品"), std::string::npos) << out;
    const std::string written = ReadAll(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 100);

    // The same run from the stored settings.
    OpenApiSettingsStore store(QDir(home).filePath("taoke").toStdString(), nullptr);
    const auto saved = store.save({kKey, "mm_1_2_109876", "tk_rate_des", true}, kSecret);
    ASSERT_TRUE(saved.ok) << saved.problem;
    EXPECT_TRUE(saved.inFile && saved.warnNow);
    EXPECT_EQ(ReadAll(QString::fromStdString(store.settingsPath())).find(kSecret), std::string::npos);
    const QString again = QString::fromStdString(tk::test::tempPath("api-stored.txt"));
    ASSERT_EQ(run({"--source", "api", "--api-url", QString::fromStdString(router.url()), "--keyword", "女", "--pages",
                   "2", "--columns", "title,rate,link", "-o", again},
                  &out, &cmdline),
              0)
        << out;
    // Identical output shows that the stored key, ad zone and sort replaced the missing flags.
    EXPECT_EQ(ReadAll(again), written);

    // A refused run: the reason, exit 3; a malformed PID is a usage error.
    ASSERT_EQ(run({"--source", "api", "--api-url", QString::fromStdString(router.url()), "--app-key", "other",
                   "--pages", "1", "--columns", "title", "-o", again},
                  &out, &cmdline),
              3);
    EXPECT_NE(out.find("开放平台返回错误：App Key 无效，请检查 App Key 是否填对（Invalid app Key）"), std::string::npos) << out;
    EXPECT_EQ(run({"--source", "api", "--adzone", "mm_1_x", "--columns", "title", "-o", again}, &out, &cmdline), 2);
    EXPECT_NE(out.find("PID 格式不正确"), std::string::npos) << out;
}
