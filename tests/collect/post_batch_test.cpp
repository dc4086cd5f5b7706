// 淘口令 answers read, and the batch that makes them for many products: a stand-in exchange, no network.
#include "collect/post_batch.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

using namespace tk;

// Each case feeds one HTTP answer to TpwdFromAnswer and checks all four outputs. A wrapped answer
// (under tbk_tpwd_create_response) and a simplified one (data at the top) must read the same. When
// only one form is given it fills both, trimmed of spaces. Missing or empty codes give kTpwdEmpty.
// Markup, a line break or a 600-character code give kTpwdMalformed. A non-JSON page or a
// 70000-byte answer gives kTpwdUnreadable. Status 0 with no body sets noAnswer. An error_response
// gives a fixed text with the sub_msg in full-width parentheses.
TEST(TpwdAnswer, EachFormOfAnswerAndEachFault) {
    struct Case {
        const char* name;
        OpenApiHttpAnswer http;
        std::string simple, model, failure;
        bool noAnswer = false;
    };
    // The data object shared by the wrapped and simplified cases, with the model form and the
    // simple form of one code.
    const std::string data = R"({"model":"$AbC123dEf4$","password_simple":"￥AbC123dEf4￥"})";
    const Case cases[] = {
        {"wrapped", {200, R"({"tbk_tpwd_create_response":{"data":)" + data + R"(,"request_id":"r"}})"},
         "￥AbC123dEf4￥", "$AbC123dEf4$", ""},
        {"simplified", {200, R"({"data":)" + data + R"(,"request_id":"r"})"}, "￥AbC123dEf4￥", "$AbC123dEf4$", ""},
        {"one form only", {200, R"({"data":{"model":" ￥Q1￥ "}})"}, "￥Q1￥", "￥Q1￥", ""},
        {"no data", {200, R"({"tbk_tpwd_create_response":{"request_id":"r"}})"}, "", "", kTpwdEmpty},
        {"empty code", {200, R"({"data":{"model":"","password_simple":""}})"}, "", "", kTpwdEmpty},
        {"markup in the code", {200, R"({"data":{"password_simple":"<b>￥Q￥</b>"}})"}, "", "", kTpwdMalformed},
        {"a line break in it", {200, R"({"data":{"password_simple":"￥Q￥\nhttp://x"}})"}, "", "", kTpwdMalformed},
        {"an endless code", {200, R"({"data":{"password_simple":")" + std::string(600, 'Q') + "\"}}"}, "", "",
         kTpwdMalformed},
        {"html page", {502, "<html><body>Bad Gateway</body></html>"}, "", "", kTpwdUnreadable},
        {"an endless answer", {200, R"({"data":{"password_simple":"￥Q￥","pad":")" + std::string(70000, ' ') + R"("}})"},
         "", "", kTpwdUnreadable},
        {"silence", {0, ""}, "", "", kTpwdNoAnswer, true},
        {"not a link we take",
         {200, R"({"error_response":{"code":15,"msg":"Remote service error","sub_code":"20000","sub_msg":"口令跳转url不支持口令转换"}})"},
         "", "", "该链接不支持生成淘口令（口令跳转url不支持口令转换）"},
    };
    for (const Case& c : cases) {
        const TpwdResult r = TpwdFromAnswer(c.http);
        EXPECT_EQ(r.simple, c.simple) << c.name;
        EXPECT_EQ(r.model, c.model) << c.name;
        EXPECT_EQ(r.failure, c.failure) << c.name;
        EXPECT_EQ(r.noAnswer, c.noAnswer) << c.name;
    }
}

namespace {

// Builds the smallest product the batch needs. The title goes through Gbk, and PostBatchMessage
// shows it back as 商品1 when naming a failure. The promotion link sits in extras, and an empty link
// stands for a web-search product, which is counted in withoutLink and never asked about. coupon
// sets ColCoupon, which makes the product take the coupon template.
ProductRecord Product(int id, const std::string& link, bool coupon = false) {
    ProductRecord p;
    p[ColTitle] = Gbk("商品" + std::to_string(id));
    p[ColItemId] = std::to_string(id);
    p[ColPrice] = "10";
    if (coupon) p[ColCoupon] = "2";
    p.extras[ExtraPromotionLink] = link;
    return p;
}

// Both templates ask for {淘口令} by default. ReadPostTemplates returns a problem only when a
// template is refused, so EXPECT_FALSE checks that these parse. The form given here is separate
// from the one MakePostCodes receives.
PostTemplates Templates(const char* coupon = "{标题} {淘口令}", const char* plain = "{标题} {淘口令}") {
    PostTemplates t;
    EXPECT_FALSE(ReadPostTemplates({coupon, plain, TpwdForm::Simple}, t));
    return t;
}

// The platform stand-in: a code per link, failures and bans as told, the exchanges at a time counted.
struct FakePlatform {
    // Guards asked, most and bansLeft; now is atomic, but it is only changed while this lock is
    // held.
    std::mutex mutex;
    // Every link asked for, in arrival order and with repeats kept, so tests can count both the
    // exchanges and the distinct links.
    std::vector<std::string> asked;
    // Exchanges in flight at this moment.
    std::atomic<int> now{0};
    // The highest value now reached, which is the peak number of exchanges the batch ran at once.
    int most = 0;
    // How many of the next answers, whatever their link, are an App Call Limited ban before normal
    // answers resume.
    int bansLeft = 0;

    // Records the link and raises the in-flight count in one locked step, so most is exact. While
    // bansLeft is positive, the answer is a ban whose sub_msg says it lasts 2 more seconds.
    // Otherwise a link containing "bad" gets a remote service error, and any other link gets both
    // forms built from the link itself, e.g. L5 gives ￥L5￥ and $L5$.
    TpwdResult operator()(const std::string& link) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(link);
            most = std::max(most, ++now);
        }
        // Lets other workers enter while this exchange is still counted as in flight, so
        // overlapping calls show up in most.
        std::this_thread::yield();
        TpwdResult r;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --now;
            if (bansLeft > 0) {
                --bansLeft;
                r.error = OpenApiError{7, "App Call Limited", "accesscontrol.limited-by-app-access-count",
                                       "This ban will last for 2 more seconds"};
                r.failure = "限流";
                return r;
            }
        }
        if (link.find("bad") != std::string::npos) {
            r.error = OpenApiError{15, "Remote service error", "20000", ""};
            r.failure = "该链接不支持生成淘口令";
            return r;
        }
        r.simple = "￥" + link + "￥";
        r.model = "$" + link + "$";
        return r;
    }
};

// Sends the batch's requests to the fake by reference, so the fake must outlive the batch. Pauses
// are recorded rather than slept, so ban waits cost no time and their lengths can be checked; a
// null pauses pointer just drops them.
PostBatchOptions Options(FakePlatform& fake, std::vector<int>* pauses = nullptr) {
    PostBatchOptions o;
    o.request = [&fake](const std::string& link) { return fake(link); };
    o.pause = [pauses](int ms) {
        if (pauses) pauses->push_back(ms);
    };
    return o;
}

} // namespace

// 30 products share 20 links (i % 20), so the 10 repeats must reuse the first exchange for their
// link. Product 25 has link L5 and gets ￥L5￥. The linkless product at index 30 gets an empty code
// and counts once in withoutLink. At most 3 exchanges may be in flight at once.
TEST(PostBatch, EachLinkAskedOnceAFewAtATimeAndKeptForLater) {
    // The batch keeps every code it obtains across calls. Clearing them first means the exchanges
    // counted here are not hidden by codes left over from other tests.
    ForgetTpwds();
    FakePlatform fake;
    std::vector<ProductRecord> products;
    for (int i = 0; i < 30; ++i) products.push_back(Product(i, "L" + std::to_string(i % 20)));
    products.push_back(Product(99, "")); // a web search product: no link, no exchange
    const PostBatchResult r = MakePostCodes(products, Templates(), TpwdForm::Simple, Options(fake));
    EXPECT_EQ(fake.asked.size(), 20u);
    // A set of the asked links has 20 members, so no link was asked twice.
    EXPECT_EQ(std::set<std::string>(fake.asked.begin(), fake.asked.end()).size(), 20u);
    EXPECT_LE(fake.most, 3);
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.withoutLink, 1);
    EXPECT_EQ(r.codes[25], "￥L5￥");
    EXPECT_EQ(r.codes[30], "");

    // The next batch finds every code kept, in either form.
    const PostBatchResult again = MakePostCodes(products, Templates(), TpwdForm::Model, Options(fake));
    // Still 20 exchanges: the kept result holds both forms, so asking for Model now gives $L3$
    // without reaching the platform.
    EXPECT_EQ(fake.asked.size(), 20u);
    EXPECT_EQ(again.requests, 0);
    EXPECT_EQ(again.codes[3], "$L3$");
}

// Product A has a coupon, so it takes the coupon template, which holds {淘口令}. Product B takes the
// plain template, which does not, so only A's link is asked for. B has a link, so it is not
// counted in withoutLink either.
TEST(PostBatch, OnlyTemplatesThatAskForACodeMakeOne) {
    ForgetTpwds();
    FakePlatform fake;
    const std::vector<ProductRecord> products = {Product(1, "A", true), Product(2, "B", false)};
    const PostBatchResult r = MakePostCodes(products, Templates("{标题} {淘口令}", "{标题}"), TpwdForm::Simple,
                                            Options(fake));
    EXPECT_EQ(fake.asked, std::vector<std::string>{"A"});
    EXPECT_EQ(r.withoutLink, 0);
}

// Two links containing "bad" fail while the good one still gets its code, and the linkless product
// is only counted. The message gives the total posts, then each failed product by title with its
// failure text in product order, then the linkless count.
TEST(PostBatch, FailedProductsAreCountedAndNamedAndTheRestGoOn) {
    ForgetTpwds();
    FakePlatform fake;
    const std::vector<ProductRecord> products = {Product(1, "bad1"), Product(2, "good"), Product(3, "bad3"),
                                                 Product(4, "")};
    const PostBatchResult r = MakePostCodes(products, Templates(), TpwdForm::Simple, Options(fake));
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.codes[1], "￥good￥");
    EXPECT_EQ(PostBatchMessage(r, products.size(), kPostsCopied),
              "4 条文案已复制，2 条淘口令生成失败：\n商品1：该链接不支持生成淘口令\n商品3：该链接不支持生成淘口令\n"
              "1 个商品没有推广链接（网页搜索采集），文案中没有淘口令");
    // A default result with no failures and no linkless products reduces the message to the count
    // of posts.
    EXPECT_EQ(PostBatchMessage({}, 12, kPostsExported), "12 条文案已导出");
}

// The first two answers are 2-second bans. Each ban is waited out through pause, and the refused
// links are asked again, so 6 links cost 8 requests and none fails. Every pause asked for is 1000
// ms.
TEST(PostBatch, ABanIsWaitedOutAndTheRefusedLinksAskedAgain) {
    ForgetTpwds();
    FakePlatform fake;
    fake.bansLeft = 2;
    std::vector<int> pauses;
    std::vector<ProductRecord> products;
    for (int i = 0; i < 6; ++i) products.push_back(Product(i, "L" + std::to_string(i)));
    const PostBatchResult r = MakePostCodes(products, Templates(), TpwdForm::Simple, Options(fake, &pauses));
    EXPECT_EQ(r.failed, 0);
    for (const std::string& code : r.codes) EXPECT_FALSE(code.empty());
    EXPECT_EQ(r.requests, 8);
    EXPECT_GE(pauses.size(), 2u);
    for (int ms : pauses) EXPECT_EQ(ms, 1000);
}

TEST(PostBatch, AStopEndsTheAskingAndNamesWhatWasLeft) {
    ForgetTpwds();
    FakePlatform fake;
    std::vector<ProductRecord> products;
    for (int i = 0; i < 10; ++i) products.push_back(Product(i, "S" + std::to_string(i)));
    PostBatchOptions o = Options(fake);
    // One worker makes the requests strictly one after another, so the stop falls exactly after
    // the second.
    o.parallel = 1;
    std::string said;
    o.progress = [&said](const std::string& line) { said = line; };
    // stop turns true once the progress line reads 2/10. The 8 products not yet asked are counted
    // as failed, and the message names kTpwdStopped.
    o.stop = [&said] { return said == "正在生成淘口令 2/10"; };
    const PostBatchResult r = MakePostCodes(products, Templates(), TpwdForm::Simple, o);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.requests, 2);
    EXPECT_EQ(r.failed, 8);
    EXPECT_NE(PostBatchMessage(r, 10, kPostsCopied).find(kTpwdStopped), std::string::npos);
}

// A ban announcing 3600 more seconds is not waited for. After that single request no other product
// is asked, and all five fail with the ban's failure text; the last one is named by its title 商品4.
TEST(PostBatch, ABanTooLongToWaitForEndsTheAsking) {
    ForgetTpwds();
    // Atomic because the request callback may run on the batch's worker threads.
    std::atomic<int> asked{0};
    PostBatchOptions o;
    o.parallel = 1;
    o.request = [&asked](const std::string&) {
        ++asked;
        TpwdResult r;
        r.error = OpenApiError{7, "App Call Limited", "", "This ban will last for 3600 more seconds"};
        r.failure = "调用次数超过开放平台的限制，请稍后再试";
        return r;
    };
    std::vector<ProductRecord> products;
    for (int i = 0; i < 5; ++i) products.push_back(Product(i, "B" + std::to_string(i)));
    const PostBatchResult r = MakePostCodes(products, Templates(), TpwdForm::Simple, o);
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(r.failed, 5);
    EXPECT_EQ(r.failures.back(), "商品4：调用次数超过开放平台的限制，请稍后再试");
}
