/*
 * Tests the open platform client end to end. It covers signing the parameters, mapping search
 * conditions to the material request and stamping the time in GMT+8, and the request as sent to a
 * loopback server. Both answer shapes must become the same product records, errors become user
 * texts with a possible ban length, and an oversized answer counts as none. Whole collect runs use
 * a source whose HTTP posts and pauses are injected, so pages, retries and stops can be counted
 * without a network or waiting.
 */
#include "collect/open_api_client.h"
#include "support/loopback_http.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QUrlQuery>

#include <cstdlib>
#include <ctime>

using namespace tk;
using tk::test::LoopbackHttpServer;

namespace {

// Splits a form or query string into fully decoded pairs; when a key repeats, the later value
// wins.
OpenApiParams Decode(const std::string& form) {
    OpenApiParams out;
    QUrlQuery q(QString::fromStdString(form));
    for (const auto& [k, v] : q.queryItems(QUrl::FullyDecoded)) out[k.toStdString()] = v.toStdString();
    return out;
}

// Builds a complete HTTP response with a correct Content-Length, closing the connection after it.
std::string Http(const std::string& body, const char* status = "200 OK") {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Recorded answers, one product without a coupon (id as a number, rate in percent) and one with a coupon
// (id as text, rate in hundredths of a percent), in both simplify forms.
const char* const kPlainItem = R"({"item_id":640012345678,
  "item_basic_info":{"title":"夏季 T恤 男","short_title":"T恤","shop_title":"青禾旗舰店","user_type":1,
    "volume":1200,"tk_total_sales":"300","pict_url":"https://img/1.jpg"},
  "price_promotion_info":{"zk_final_price":"59.9","reserve_price":"99","final_promotion_price":"59.9"},
  "publish_info":{"click_url":"https://s.click.taobao.com/aaa","income_rate":"15.5",
    "income_info":{"commission_rate":"15.5","commission_amount":"9.28"}}})";
// In this answer the item id is text and the rate is in hundredths of a percent. The path list
// holds a shop reduction and, second, the coupon with its fee and end time.
const char* const kCouponItemSimplified = R"({"item_id":"xyz-88","item_basic_info":{"title":"连衣裙","shop_title":"小店",
    "volume":"45","tk_total_sales":"7"},
  "price_promotion_info":{"zk_final_price":"100","final_promotion_price":"80",
    "final_promotion_path_list":[{"promotion_title":"店铺满减","promotion_fee":"5"},
      {"promotion_title":"商品券","promotion_fee":"20","promotion_end_time":"1735660800000"}]},
  "publish_info":{"click_url":"https://s.click.taobao.com/bbb","coupon_share_url":"https://uland.taobao.com/ccc",
    "income_rate":"1550","income_info":{"commission_amount":"12.4"}}})";
// The same item, but with the path list wrapped in an object under final_promotion_path_map_data.
const char* const kCouponItemWrapped = R"({"item_id":"xyz-88","item_basic_info":{"title":"连衣裙","shop_title":"小店",
    "volume":"45","tk_total_sales":"7"},
  "price_promotion_info":{"zk_final_price":"100","final_promotion_price":"80",
    "final_promotion_path_list":{"final_promotion_path_map_data":[{"promotion_title":"店铺满减","promotion_fee":"5"},
      {"promotion_title":"商品券","promotion_fee":"20","promotion_end_time":"1735660800000"}]}},
  "publish_info":{"click_url":"https://s.click.taobao.com/bbb","coupon_share_url":"https://uland.taobao.com/ccc",
    "income_rate":"1550","income_info":{"commission_amount":"12.4"}}})";

// Two items in a bare result_list, with total_results of 2.
std::string Simplified() {
    return std::string(R"({"total_results":2,"result_list":[)") + kPlainItem + "," + kCouponItemSimplified +
           R"(],"request_id":"r1"})";
}
// The same two items under the method's response name, with result_list wrapping the array in
// map_data.
std::string Wrapped() {
    return std::string(R"({"tbk_dg_material_optional_upgrade_response":{"total_results":2,"result_list":{"map_data":[)") +
           kPlainItem + "," + kCouponItemWrapped + R"(]},"request_id":"r1"}})";
}
// Pastes the texts into the JSON unescaped, so they must not contain quotes or backslashes.
std::string ErrorBody(int code, const std::string& msg, const std::string& subCode, const std::string& subMsg) {
    return R"({"error_response":{"code":)" + std::to_string(code) + R"(,"msg":")" + msg + R"(","sub_code":")" +
           subCode + R"(","sub_msg":")" + subMsg + R"(","request_id":"x"}})";
}

// The default URL points at port 1 on the local machine, and the sort is left as OpenApiConfig
// sets it.
OpenApiConfig Config(const std::string& url = "http://127.0.0.1:1/router/rest") {
    OpenApiConfig c;
    c.url = url;
    c.appKey = "12345678";
    c.appSecret = "secret";
    c.adzoneId = "123";
    return c;
}

struct RecordingSink : ProductSink {
    std::vector<ProductRecord> rows;
    std::vector<std::string> notices;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
    // Notices are converted from GBK, so tests compare them with UTF-8 literals.
    void notice(const std::string& line) override { notices.push_back(GbkToUtf8(line)); }
};

// Runs pages 1..N of the source against canned HTTP answers; pauses are counted, not waited.
// The fixtures' answers hold two products, far fewer than a page asks for: the run would take each for the
// platform's last. This source hides the count, for the tests of what comes after the first page.
struct EveryPageFull : SearchSource {
    std::shared_ptr<SearchSource> inner;
    PageOutcome readPage(int page, PageContext& context) override {
        PageOutcome out = inner->readPage(page, context);
        // A received count of -1 hides the real count, so the run does not take the short page for
        // the last one.
        out.received = -1;
        return out;
    }
};

struct SourceRun {
    bool everyPageFull = true;
    std::vector<OpenApiHttpAnswer> answers;
    std::vector<std::string> forms;
    std::vector<int> pauses;
    RecordingSink sink;
    CollectOutcome go(const SearchConditions& conditions, OpenApiConfig config = Config()) {
        size_t next = 0;
        // Records each posted form and hands out the answers in order, then a default answer once
        // they run out.
        auto post = [&](const std::string&, const std::string& form) {
            forms.push_back(form);
            return next < answers.size() ? answers[next++] : OpenApiHttpAnswer{};
        };
        CollectRequest request;
        request.conditions = conditions;
        // Pauses are recorded in milliseconds instead of slept.
        request.pause = [&](int ms) { pauses.push_back(ms); };
        request.source = std::make_shared<OpenApiSource>(config, conditions, post);
        if (everyPageFull) {
            auto full = std::make_shared<EveryPageFull>();
            full->inner = request.source;
            request.source = full;
        }
        // The run parses each answer into this document.
        JsonDocument doc;
        return CollectProducts(request, sink, doc);
    }
};

} // namespace

TEST(OpenApiSign, PublishedAndOwnVectors) {
    const OpenApiParams published = {{"app_key", "test"},   {"fields", "nick"},       {"format", "xml"},
                                     {"method", "taobao.user.seller.get"}, {"session", "test"},
                                     {"sign_method", "md5"}, {"timestamp", "2013-05-06 13:52:03"}, {"v", "2.0"}};
    // Signs are uppercase hex: 32 digits for MD5 and HMAC, 64 for HMAC-SHA256.
    EXPECT_EQ(SignParams(published, "test", SignMethod::Md5), "72CB4D809B375A54502C09360D879C64");

    // Chinese text signs as raw UTF-8; an empty value and a sign already present stay out of the text.
    auto own = [](const char* method) {
        // The sign_method value is set to the name of the method under test, so it takes part in
        // the signed text.
        return OpenApiParams{{"adzone_id", "123"}, {"app_key", "12345678"}, {"method", kMaterialMethod},
                             {"q", "女装 T恤"}, {"sort", ""}, {"sign", "OLD"}, {"sign_method", method},
                             {"timestamp", "2024-01-02 03:04:05"}, {"v", "2.0"}};
    };
    struct Case {
        SignMethod method;
        const char* sign;
    } cases[] = {
        {SignMethod::Md5, "F729153470013A0D7642DD682BD84F0D"},
        {SignMethod::Hmac, "393515EE902981AAD15FD94ADB4E3FB1"},
        {SignMethod::HmacSha256, "E1F8DF32B4EFA17A9398AFFF5450E6203CFD5D954321A4601BA79581CE787166"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignParams(own(SignMethodName(c.method)), "secret", c.method), c.sign) << SignMethodName(c.method);
    EXPECT_EQ(ParseSignMethod("hmac-sha256"), SignMethod::HmacSha256);
    // An unknown method name gives an empty optional.
    EXPECT_FALSE(ParseSignMethod("sha1"));
}

TEST(OpenApiSettingsText, AdzoneAndSort) {
    struct Case {
        const char* text;
        std::optional<std::string> adzone;
    } cases[] = {{"mm_1_2_3", "3"},         {"mm_12345_678_109876", "109876"}, {"109876", "109876"},
                 {"mm_1_2", std::nullopt},  {"mm_a_2_3", std::nullopt},        {"", std::nullopt},
                 {" 3", std::nullopt},      {"mm_1_2_3_", std::nullopt}};
    // The adzone is the last of four underscore-separated numeric parts, or the whole text when it
    // is plain digits. A missing part, letters, a leading space, a trailing underscore or empty
    // text give nullopt.
    for (const Case& c : cases) EXPECT_EQ(AdzoneFromPid(c.text), c.adzone) << c.text;
    for (const auto& choice : kOpenApiSorts) EXPECT_TRUE(ValidOpenApiSort(choice.value)) << choice.value;
    // Values beyond the listed choices can be valid too, as this one shows.
    EXPECT_TRUE(ValidOpenApiSort("tk_total_commi_asc"));
    EXPECT_FALSE(ValidOpenApiSort("price_asc"));
    EXPECT_STREQ(OpenApiSortLabel("tk_rate_des"), "佣金比例从高到低");
}

TEST(OpenApiRequest, ConditionsMapped) {
    SearchConditions c;
    c.keyword = Gbk("T恤 男");
    c.rateFrom = "12.34";
    c.rateTo = "50";
    c.priceFrom = " 10";
    c.priceTo = "abc";
    c.minSales = "100";
    c.tmallOnly = true;
    c.freeShipping = true;
    OpenApiConfig config = Config();
    config.sort = "total_sales_des";
    const OpenApiParams p = MaterialParams(config, c, 3);
    // Rates are sent in hundredths of a percent (12.34 gives 1234, 50 gives 5000). " 10" is
    // trimmed, "abc" is dropped, and the minimum sales is not sent. The GBK keyword goes out as
    // UTF-8.
    EXPECT_EQ(p, (OpenApiParams{{"adzone_id", "123"},       {"q", "T恤 男"},          {"page_no", "3"},
                                {"page_size", "50"},        {"sort", "total_sales_des"}, {"is_tmall", "true"},
                                {"need_free_shipment", "true"}, {"start_tk_rate", "1234"}, {"end_tk_rate", "5000"},
                                {"start_price", "10"}}));
    // Nothing ticked, nothing typed: only what the method requires.
    EXPECT_EQ(MaterialParams(Config(), SearchConditions{}, 1),
              (OpenApiParams{{"adzone_id", "123"}, {"q", ""}, {"page_no", "1"}, {"page_size", "50"}}));
}

TEST(OpenApiRequest, TimestampInChinaWhateverTheZone) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // The local zone is moved away from GMT+8, so the timestamp must not depend on it; it is
    // restored at the end.
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 2024-01-01 16:30:00 UTC is 2024-01-02 00:30:00 in GMT+8.
    const auto when = std::chrono::system_clock::from_time_t(1704126600);
    EXPECT_EQ(OpenApiTimestamp(when), "2024-01-02 00:30:00");
    // Millisecond epoch digits are turned into GMT+8 time, and text already in that form is kept
    // as it is.
    EXPECT_EQ(PromotionTime("1735660800000"), "2025-01-01 00:00:00");
    EXPECT_EQ(PromotionTime("2025-01-01 00:00:00"), "2025-01-01 00:00:00");
    // Digits too large for a time stamp stay as they came (they once overflowed the clock's arithmetic).
    EXPECT_EQ(PromotionTime("4102444800000"), "2100-01-01 08:00:00");
    EXPECT_EQ(PromotionTime("9999999999999"), "9999999999999");
    EXPECT_EQ(PromotionTime("8888888888888882"), "8888888888888882");
    EXPECT_EQ(PromotionTime("99999999999999999999999"), "99999999999999999999999");
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(OpenApiRequest, OnTheWire) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    // The server gives every request the simplified answer.
    LoopbackHttpServer server([](const std::string&) { return Http(Simplified()); });
    OpenApiConfig config = Config(server.base() + "/router/rest");
    SearchConditions c;
    c.keyword = Gbk("女装 & 裙");
    OpenApiSource source(config, c);
    const OpenApiAnswer answer = source.call(2, 50);
    // The time in GMT+8 is taken right after the call, for comparison with the stamp sent.
    const QDateTime china = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone(8 * 3600));
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    EXPECT_EQ(answer.items.size(), 2u);
    ASSERT_EQ(server.rawRequests().size(), 1u);
    const std::string raw = server.rawRequests()[0];
    const std::string line = tk::test::RequestLine(raw);
    ASSERT_EQ(line.rfind("POST /router/rest?", 0), 0u) << line;
    // The target lies between "POST " (five characters) and the space before the protocol.
    const std::string target = line.substr(5, line.rfind(' ') - 5);
    const OpenApiParams query = Decode(target.substr(target.find('?') + 1));
    const OpenApiParams body = Decode(tk::test::RequestBody(raw));
    bool formType = false;
    for (const std::string& h : tk::test::HeaderLines(raw))
        formType |= h.rfind("Content-Type: application/x-www-form-urlencoded", 0) == 0;
    EXPECT_TRUE(formType);
    // No cookie is sent.
    EXPECT_FALSE(raw.find("Cookie:") != std::string::npos);

    EXPECT_EQ(query.at("method"), kMaterialMethod);
    EXPECT_EQ(query.at("app_key"), "12345678");
    EXPECT_EQ(query.at("v"), "2.0");
    EXPECT_EQ(query.at("format"), "json");
    EXPECT_EQ(query.at("sign_method"), "hmac-sha256");
    EXPECT_EQ(query.at("simplify"), "true");
    // The search parameters travel in the body and the system parameters in the query; the
    // ampersand in the keyword survives the encoding.
    EXPECT_EQ(body, (OpenApiParams{{"adzone_id", "123"}, {"q", "女装 & 裙"}, {"page_no", "2"}, {"page_size", "50"}}));
    const QDateTime sent = QDateTime::fromString(QString::fromStdString(query.at("timestamp")), "yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(sent.isValid());
    // The stamp sent must lie within a minute of the time in GMT+8.
    EXPECT_LE(std::abs(sent.secsTo(QDateTime(china.date(), china.time()))), 60) << query.at("timestamp");
    // The server merges query and body and finds the same signature.
    OpenApiParams merged = body;
    merged.insert(query.begin(), query.end());
    EXPECT_EQ(SignParams(merged, "secret", SignMethod::HmacSha256), query.at("sign"));
    // The secret itself never appears in the request.
    EXPECT_EQ(raw.find("secret"), std::string::npos);
}

TEST(OpenApiAnswer, BothFormsGiveTheSameRows) {
    for (const std::string& body : {Simplified(), Wrapped()}) {
        const OpenApiAnswer a = ParseMaterialAnswer(body);
        ASSERT_TRUE(a.readable);
        EXPECT_EQ(a.totalResults, 2);
        ASSERT_EQ(a.items.size(), 2u);
        const ProductRecord plain = ProductFromItem(a.items[0]);
        const ProductRecord coupon = ProductFromItem(a.items[1]);
        // Product cells are GBK and are turned into UTF-8 to compare with the literals.
        auto u = [](const std::string& gbk) { return GbkToUtf8(gbk); };
        EXPECT_EQ(u(plain[ColTitle]), "夏季 T恤 男");
        EXPECT_EQ(plain[ColPrice], "59.9");
        EXPECT_EQ(plain[ColRate], "15.5");
        EXPECT_EQ(plain[ColCommission], "9.28");
        // The promotion column holds tk_total_sales, and the sales column holds volume.
        EXPECT_EQ(plain[ColPromotion], "300");
        EXPECT_EQ(plain[ColSales], "1200");
        EXPECT_EQ(u(plain[ColNick]), "青禾旗舰店");
        EXPECT_EQ(plain[ColItemId], "640012345678");
        EXPECT_EQ(plain[ColLink], "https://s.click.taobao.com/aaa");
        EXPECT_FALSE(a.items[0].hasCoupon);
        // Rate 1550 in hundredths gives 15.5, the same as the plain item's percent.
        EXPECT_EQ(coupon[ColRate], "15.5");
        EXPECT_EQ(coupon[ColItemId], "xyz-88");
        // With a coupon, the link is coupon_share_url instead of click_url.
        EXPECT_EQ(coupon[ColLink], "https://uland.taobao.com/ccc");
        EXPECT_TRUE(a.items[1].hasCoupon);
        // The fee comes from the coupon entry of the path list, not from the shop reduction before
        // it.
        EXPECT_EQ(a.items[1].couponFee, "20");
        EXPECT_EQ(a.items[1].couponEnd, "2025-01-01 00:00:00");
        EXPECT_EQ(a.items[1].finalPromotionPrice, "80");
        // The coupon columns, where the list has them.
        struct Cell {
            const char* header;
            const ProductRecord& row;
            const char* text;
        } cells[] = {{"优惠券", coupon, "20"},    {"券后价", coupon, "80"},          {"剩余券", coupon, ""},
                     {"券截止", coupon, "2025-01-01 00:00:00"}, {"优惠券", plain, ""}, {"券截止", plain, ""},
                     {"券后价", plain, "59.9"}};
        // CouponColumn gives a positive index only for headers the list has; other headers are
        // skipped. A plain item's price after coupon is its own price.
        for (const Cell& cell : cells) {
            if (const int c = CouponColumn(cell.header); c > 0) {
                EXPECT_EQ(cell.row[c], cell.text) << cell.header;
            }
        }
    }
    EXPECT_FALSE(ParseMaterialAnswer("<html>500</html>").readable);
    EXPECT_FALSE(ParseMaterialAnswer(R"({"other":1})").readable);
    // Up to 100 the rate is taken as percent; above that, as hundredths (101 gives 1.01).
    EXPECT_EQ(IncomeRatePercent("100"), "100");
    EXPECT_EQ(IncomeRatePercent("101"), "1.01");
    EXPECT_EQ(IncomeRatePercent(""), "");
}

TEST(OpenApiErrors, Table) {
    struct Case {
        std::string body;
        const char* text;
        bool settings;
        std::optional<int> ban;
    } cases[] = {
        {ErrorBody(25, "Invalid signature", "isv.invalid-signature", ""),
         "开放平台返回错误：签名无效，请检查 App Key 和 App Secret 是否填对（Invalid signature）"
         "（请在“更多”菜单的“开放平台设置”中检查 App Key、App Secret 和 PID）",
         true, std::nullopt},
        {ErrorBody(11, "Insufficient isv permissions", "isv.permission-api-package-limit", "没有权限"),
         "开放平台返回错误：本机的IP不在应用的IP白名单中，请在开放平台的应用设置里加入本机IP（Insufficient isv "
         "permissions 没有权限）（请在“更多”菜单的“开放平台设置”中检查 App Key、App Secret 和 PID）",
         true, std::nullopt},
        {ErrorBody(7, "App Call Limited", "accesscontrol.limited-by-app-access-count",
                   "This ban will last for 12 more seconds"),
         "开放平台返回错误：调用次数超过开放平台的限制，请稍后再试（App Call Limited This ban will last for 12 more "
         "seconds）",
         false, 12},
        {ErrorBody(8, "App Call Exceeds Limited Frequency", "", ""),
         "开放平台返回错误：调用频率超过开放平台的限制，请放慢后再试（App Call Exceeds Limited Frequency）", false,
         std::nullopt},
        {ErrorBody(15, "Remote service error", "isp.xxx", "服务暂不可用"),
         "开放平台返回错误：开放平台的服务出错，请稍后再试（Remote service error 服务暂不可用）", false, std::nullopt},
        {ErrorBody(15, "Remote service error", "-4003", "item id is old"),
         "开放平台返回错误：请使用新版商品ID（Remote service error item id is old）", false, std::nullopt},
        {ErrorBody(15, "Remote service error", "20000", ""),
         "开放平台返回错误：该链接不支持生成淘口令（Remote service error）", false, std::nullopt},
        {ErrorBody(27, "Invalid session", "", ""), "开放平台返回错误：授权已失效，请重新授权（Invalid session）", false,
         std::nullopt},
        {ErrorBody(29, "Invalid app Key", "", ""),
         "开放平台返回错误：App Key 无效，请检查 App Key 是否填对（Invalid app Key）"
         "（请在“更多”菜单的“开放平台设置”中检查 App Key、App Secret 和 PID）",
         true, std::nullopt},
        {ErrorBody(41, "Invalid arguments", "isv.invalid-parameter", ""), "开放平台返回错误：Invalid arguments", false,
         std::nullopt},
    };
    // Each case gives the full text with the settings hint, whether the error points to the
    // settings, and the ban length read from the sub message.
    for (const Case& c : cases) {
        const OpenApiAnswer a = ParseMaterialAnswer(c.body);
        ASSERT_TRUE(a.error) << c.body;
        EXPECT_EQ(GbkToUtf8(OpenApiErrorText(*a.error)), c.text);
        // Inside the settings dialog the text points nowhere.
        const std::string inside = GbkToUtf8(OpenApiErrorText(*a.error, false));
        EXPECT_EQ(inside.find("开放平台设置"), std::string::npos) << inside;
        EXPECT_EQ(PointsToSettings(*a.error), c.settings) << c.text;
        EXPECT_EQ(BanSeconds(*a.error), c.ban) << c.text;
    }
}

// Messages of any length: the ban is read by a walk over its digits (a pattern matcher once overflowed the stack
// on 60,000 of them), and what is kept for the screen and the log is cut on a character boundary.
TEST(OpenApiErrors, LongMessagesAreCutAndTheBanIsReadWithoutAPattern) {
    const std::string digits(60'000, '9');
    const struct {
        std::string subMsg;
        std::optional<int> ban;
    } bans[] = {
        {"This ban will last for " + digits + " more seconds", 1'000'000},
        {"last for " + std::string(60'000, '0') + "7 more seconds", 7},
        {"last for " + digits, std::nullopt},
        {"last for ever; this ban will last for 5 more seconds", 5},
        {"last for  5 more seconds", std::nullopt},
    };
    // A huge number is capped at 1,000,000 and leading zeros are skipped. Digits without "more
    // seconds" give no ban, and a later match is found after a failed one. Two spaces before the
    // digits give no ban.
    for (const auto& c : bans) EXPECT_EQ(BanSeconds(OpenApiError{7, "App Call Limited", "x", c.subMsg}), c.ban);

    std::string longChinese;
    // The message is 900 bytes and is cut at 510, the last character boundary under 512. The
    // all-digit sub code is cut at exactly 512 bytes.
    for (int i = 0; i < 300; ++i) longChinese += "错"; // 3 bytes each: 900
    const OpenApiAnswer a = ParseMaterialAnswer(ErrorBody(7, longChinese, digits, "This ban will last for " + digits));
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->msg, longChinese.substr(0, 510)); // 170 whole characters
    EXPECT_EQ(a.error->subCode.size(), 512u);
    EXPECT_LE(a.error->subMsg.size(), 512u);
    // The cut sub message has lost "more seconds", so no ban is read.
    EXPECT_EQ(BanSeconds(*a.error), std::nullopt);
    // A round trip through UTF-8 comes back unchanged only when no character was cut in half.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(OpenApiErrorText(*a.error))), OpenApiErrorText(*a.error)) << "whole characters";
}

// An answer past 16 MiB is given up while it streams: no answer, which the run counts as a failed page.
TEST(OpenApiErrors, OversizedAnswerIsNoAnswer) {
    const std::string chunk(1 << 20, ' ');
    tk::test::LoopbackHttpServer server([&](const tk::test::HttpRequest&, tk::test::HttpConnection& conn) {
        if (!conn.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"result_list\":[")) return;
        // Up to 300 chunks of 1 MiB each are sent; the loop ends early once a send fails.
        for (int i = 0; i < 300 && conn.send(chunk); ++i) {
        }
    });
    const OpenApiHttpAnswer http = PostOpenApi(server.url("/router/rest"), "a=1");
    EXPECT_EQ(http.body, "");
    EXPECT_FALSE(ParseMaterialAnswer(http.body).readable);
}

TEST(OpenApiRun, ErrorsEndTheRunAfterThatPage) {
    const std::string ok = Simplified();
    const std::string ban12 = ErrorBody(7, "App Call Limited", "x", "This ban will last for 12 more seconds");
    const std::string ban90 = ErrorBody(7, "App Call Limited", "x", "This ban will last for 90 more seconds");
    const std::string bad = ErrorBody(25, "Invalid signature", "", "");
    SearchConditions three;
    three.lastPage = "3";
    {   // A short ban is waited out once, then the page is asked for again.
        SourceRun run;
        // The pages go ok, ban, the same page again, then page 3: four posts, twelve one-second
        // pauses, and three pages of two items.
        run.answers = {{200, ok}, {200, ban12}, {200, ok}, {200, ok}};
        const CollectOutcome out = run.go(three);
        EXPECT_EQ(out.collected, 6);
        EXPECT_EQ(out.endReason, "");
        EXPECT_EQ(run.forms.size(), 4u);
        EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), 1000), 12);
        ASSERT_FALSE(run.sink.notices.empty());
        EXPECT_EQ(run.sink.notices.front(), "开放平台限流，12 秒后重试");
    }
    {   // Only once: a second ban ends the run.
        SourceRun run;
        // The retry of page 1 succeeds, but the ban on page 2 ends the run with page 1's two
        // items.
        run.answers = {{200, ban12}, {200, ok}, {200, ban12}};
        const CollectOutcome out = run.go(three);
        EXPECT_EQ(out.collected, 2);
        EXPECT_EQ(GbkToUtf8(out.endReason), "开放平台返回错误：调用次数超过开放平台的限制，请稍后再试（App Call "
                                             "Limited This ban will last for 12 more seconds）");
    }
    // A 90-second ban is not waited out, and a bad signature ends the run at once: two posts and
    // no pauses.
    for (const std::string& body : {ban90, bad}) {
        SourceRun run;
        run.answers = {{200, ok}, {200, body}, {200, ok}};
        const CollectOutcome out = run.go(three);
        EXPECT_EQ(out.collected, 2);
        EXPECT_EQ(run.forms.size(), 2u);
        EXPECT_NE(out.endReason, "");
        EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), 1000), 0);
    }
    {   // An error page without an answer is a failed page; the run goes on.
        SourceRun run;
        // A 500 with HTML and a status 0 with no body each count as a failed page, while page 2
        // still gives its two items.
        run.answers = {{500, "<html>Internal Server Error</html>"}, {200, ok}, {0, ""}};
        const CollectOutcome out = run.go(three);
        EXPECT_EQ(out.collected, 2);
        EXPECT_EQ(out.failedPages, 2);
        EXPECT_EQ(out.endReason, "");
    }
}

TEST(OpenApiRun, AShortPageIsThePlatformsLast) {
    // Two products where fifty were asked for, even when the sales filter keeps one: no page 2.
    for (const char* minSales : {"", "100"}) {
        SearchConditions c;
        c.lastPage = "3";
        c.minSales = minSales;
        SourceRun run;
        // Without the wrapper, two items received against a page size of 50 mark the last page,
        // counted before the sales filter drops one.
        run.everyPageFull = false;
        run.answers = {{200, Simplified()}, {200, Simplified()}};
        const CollectOutcome out = run.go(c);
        EXPECT_EQ(run.forms.size(), 1u) << minSales;
        EXPECT_EQ(out.lastPageRead, 1) << minSales;
    }
}

TEST(OpenApiRun, MonthlySalesFilteredAfterTheAnswer) {
    SearchConditions c;
    c.lastPage = "2";
    c.minSales = "100";
    SourceRun run;
    run.answers = {{200, Simplified()}, {200, Wrapped()}};
    const CollectOutcome out = run.go(c);
    // Each page keeps only its first item, which has volume 1200.
    EXPECT_EQ(out.collected, 2); // volume 1200 stays, 45 goes
    ASSERT_EQ(run.sink.rows.size(), 2u);
    // Numbering counts kept rows, so the second kept row is number 2.
    EXPECT_EQ(run.sink.rows[1][ColNumber], "2");
    EXPECT_EQ(run.sink.notices, (std::vector<std::string>{kOpenApiSalesFilterNotice}));
    // The sales minimum is never sent; it is applied to the answers, with one notice for the whole
    // run.
    for (const std::string& form : run.forms) EXPECT_EQ(Decode(form).count("start_volume"), 0u);
}
