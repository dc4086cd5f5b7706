// A search service that wants a log-in answers every page with a refusal ({"info":{"ok":false,...}}): the run
// stops after that page with the reason, keeps the rows already read, and a run of merely empty pages does not.
#include "collect/collection.h"
#include "collect/search_login.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <map>

using namespace tk;

namespace {

// Keeps every added row so each case can count what the run kept.
struct Rows : ProductSink {
    std::vector<ProductRecord> rows;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
};

// A page of n products whose info.ok is the boolean true; with 50 it is a full page, and the run
// goes on to the next.
std::string products(int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(list.empty() ? "" : ",") + R"({"title":"t","nick":"n"})";
    return R"({"data":{"pageList":[)" + list + R"(]},"info":{"message":null,"ok":true},"ok":true})";
}
// The refusal: info.ok is the boolean false, and the message nologin adds nothing to the reason.
const std::string kNoLogin = R"({"data":null,"info":{"message":"nologin","ok":false},"ok":false})";
// info.ok is true with an empty list, which the run takes as the service's last page, not as a
// refusal.
const std::string kEmptyPage = R"({"data":{"pageList":[]},"info":{"message":null,"ok":true},"ok":true})";

} // namespace

// A refusal ends the run after its page while the rows of earlier pages stay; a refusal on page 3
// keeps pages 1 and 2, so 100 rows. The reason is kLoginExpiredMessage, plus any message other
// than nologin in full-width parentheses. Empty pages end the run without a reason. Broken or
// missing answers are only failed pages, so pages 1 and 5 give 100 rows.
TEST(CollectRefusal, WhereTheRunStopsAndWhatItSays) {
    const std::string base = Gbk(kLoginExpiredMessage);
    std::string busy1000, busy256; // a service message of 2000 bytes, and the 512 of it that are kept
    // The first 256 characters go to busy256 and the other 744 to busy1000. The line after joins
    // them, so busy1000 holds all 1000 with busy256 as its prefix.
    for (int i = 0; i < 1000; ++i) (i < 256 ? busy256 : busy1000) += "忙";
    busy1000 = busy256 + busy1000;
    struct Case {
        const char* name;
        std::map<int, std::string> bodies; // page -> body; others: a full page of 50 products
        int fetched, rows;
        bool loginNeeded;
        std::string reason;
    } cases[] = {
        {"nologin on page 1", {{1, kNoLogin}}, 1, 0, true, base},
        {"nologin on page 3 of 5", {{3, kNoLogin}}, 3, 100, true, base},
        {"another message of the service",
         {{2, R"({"data":null,"info":{"message":"系统繁忙","ok":false},"ok":false})"}}, 2, 50, true,
         base + Gbk("（系统繁忙）")},
        {"refused without a message", {{1, R"({"info":{"ok":false}})"}}, 1, 0, true, base},
        {"a long message is cut on a character boundary",
         {{1, R"({"info":{"message":"x)" + busy1000 + R"(","ok":false}})"}}, 1, 0, true,
         base + Gbk("（x" + busy256.substr(0, busy256.size() - 3) + "）")},
        // An empty page is the service's last, not a refusal.
        {"empty pages are no refusal", {{2, kEmptyPage}, {4, kEmptyPage}}, 2, 50, false, ""},
        {"nor are broken or missing answers", {{2, "<html>502</html>"}, {3, ""}, {4, "{\"info\":"}}, 5, 100, false, ""},
        {"info.ok as text is no refusal", {{1, R"({"data":{"pageList":[]},"info":{"ok":"false"}})"}}, 1, 0, false,
         ""},
    };
    // In the long-message case, x plus 256 characters of 忙 at 2 GBK bytes each would be 513 bytes.
    // The cut therefore drops the whole last character and keeps 511, rather than splitting it.
    for (const Case& c : cases) {
        CollectRequest request;
        request.searchHost = "h";
        request.conditions.lastPage = "5";
        int fetched = 0;
        request.fetch = [&](const std::string& url) {
            ++fetched;
            // toPage is the last parameter of a search URL, so the page number follows its last
            // '='.
            const int page = std::stoi(url.substr(url.rfind('=') + 1));
            auto it = c.bodies.find(page);
            return it == c.bodies.end() ? products(50) : it->second;
        };
        request.pause = [](int) {};
        Rows sink;
        JsonDocument doc;
        const CollectOutcome out = CollectProducts(request, sink, doc);
        EXPECT_EQ(fetched, c.fetched) << c.name;
        EXPECT_EQ(static_cast<int>(sink.rows.size()), c.rows) << c.name;
        EXPECT_EQ(out.collected, c.rows) << c.name;
        EXPECT_EQ(out.loginNeeded, c.loginNeeded) << c.name;
        EXPECT_EQ(out.endReason, c.reason) << c.name;
        EXPECT_FALSE(out.stopped) << c.name;
    }
}

// An answer with a page list is LoggedIn even when the list is empty. info.ok false is LoggedOut
// whatever its message. An empty body, HTML or JSON without info is Unknown.
TEST(CollectRefusal, ClassifyingAnAnswer) {
    struct Case {
        std::string body;
        SearchLoginState state;
    } cases[] = {
        {products(3), SearchLoginState::LoggedIn},
        {kEmptyPage, SearchLoginState::LoggedIn},
        {kNoLogin, SearchLoginState::LoggedOut},
        {R"({"info":{"message":"x","ok":false}})", SearchLoginState::LoggedOut},
        {"", SearchLoginState::Unknown},
        {"<html>error</html>", SearchLoginState::Unknown},
        {R"({"ok":true})", SearchLoginState::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifySearchAnswer(c.body), c.state) << c.body;
}
