/*
 * Checks the search half of collection: URL encoding, search URL composition, reading page counts,
 * replacing text in GBK, and cleaning titles. It also drives CollectProducts through fetch
 * callbacks, a custom source and a loopback HTTP server, and ends with the checks on the search
 * conditions. Fake fetches map the URL's toPage to a canned body, and pauses are recorded rather
 * than slept. VectorSink keeps the rows and finished pages and can ask a run to stop. Condition
 * text is held in GBK, so literals go through Gbk first.
 */
#include "collect/collection.h"
#include "collect/replace_many.h"
#include "collect/url_encode.h"
#include "support/loopback_http.h"
#include "text/encoding.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>

using namespace tk;

// With keep, letters, digits, '-' and '.' stay and every other byte, including _ ~ * / + and
// space, becomes uppercase %XX. Without keep, letters and digits are encoded too. With utf8 the
// GBK text is converted first (恤 becomes %E6%81%A4); without it the GBK bytes are encoded as they
// are (男 gives %C4%D0).
TEST(UrlEncode, Table) {
    struct Case {
        std::string text;
        bool keep, utf8;
        const char* encoded;
    } cases[] = {
        {"", true, true, ""},
        {Gbk("T恤 男"), true, true, "T%E6%81%A4%20%E7%94%B7"},
        {"a-b.c_d~e*f/g+h", true, true, "a-b.c%5Fd%7Ee%2Af%2Fg%2Bh"},
        {"Az09", false, true, "%41%7A%30%39"},
        {Gbk("男"), true, false, "%C4%D0"},
        {"\x01\n", true, true, "%01%0A"},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text, c.keep, c.utf8), c.encoded) << c.encoded;
}

// The parameters always come in this order and are empty when unset. b2c=1 is added only for
// tmallOnly and freeShipment=1 only for freeShipping, in that order, before perPageSize=50 and
// toPage. Only the keyword is encoded; the other boxes go in exactly as typed, spaces and letters
// included.
TEST(SearchUrl, Composition) {
    SearchConditions example;
    example.keyword = Gbk("T恤 男");
    example.minSales = "100";
    example.tmallOnly = true;
    SearchConditions empty;
    SearchConditions both = example;
    both.freeShipping = true;
    SearchConditions shippingOnly;
    shippingOnly.freeShipping = true;
    SearchConditions asTyped;
    asTyped.keyword = "x";
    asTyped.minSales = " 5 ";
    asTyped.rateFrom = "1.5";
    asTyped.rateTo = "abc";
    asTyped.priceFrom = "10";
    asTyped.priceTo = "&q=";
    struct Case {
        SearchConditions conditions;
        int page;
        std::string tail;
    } cases[] = {
        {example, 2,
         "/items/search.json?q=T%E6%81%A4%20%E7%94%B7&startBiz30day=100&startTkRate=&endTkRate=&startPrice=&endPrice="
         "&b2c=1&perPageSize=50&toPage=2"},
        {empty, 1,
         "/items/search.json?q=&startBiz30day=&startTkRate=&endTkRate=&startPrice=&endPrice=&perPageSize=50&toPage=1"},
        {both, 3,
         "/items/search.json?q=T%E6%81%A4%20%E7%94%B7&startBiz30day=100&startTkRate=&endTkRate=&startPrice=&endPrice="
         "&b2c=1&freeShipment=1&perPageSize=50&toPage=3"},
        {shippingOnly, 10,
         "/items/search.json?q=&startBiz30day=&startTkRate=&endTkRate=&startPrice=&endPrice=&freeShipment=1"
         "&perPageSize=50&toPage=10"},
        {asTyped, 1,
         "/items/search.json?q=x&startBiz30day= 5 &startTkRate=1.5&endTkRate=abc&startPrice=10&endPrice=&q="
         "&perPageSize=50&toPage=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(SearchUrl("search.example:8090", c.conditions, c.page),
                                          "http://search.example:8090" + c.tail);
}

// Reads the leading integer after spaces, with an optional sign, and ignores what follows (3页
// gives 3, "  7x" gives 7). No digits gives 0, a negative is kept, and a value past the int range
// stops at 2147483647.
TEST(SearchUrl, PageCountAsTheBoxReads) {
    struct Case {
        std::string text;
        int pages;
    } cases[] = {{"10", 10}, {Gbk("3页"), 3}, {Gbk("5页"), 5}, {"", 0}, {"abc", 0}, {"0", 0},
                 {"-2", -2}, {"  7x", 7}, {"+4", 4}, {"99999999999", 2147483647}};
    for (const Case& c : cases) EXPECT_EQ(PageCount(c.text), c.pages) << c.text;
}

// Each pair runs over the whole text before the next runs on its result, so a→b then b→c turns abc
// into ccc. Matches never overlap and replaced text is not scanned again (aaaa gives aa). limit
// caps the replacements (2 of 4). start is 1-based, with 0 acting as 1. An empty search text or a
// start past the end changes nothing. Matching steps over GBK characters whole, so a match never
// spans two.
TEST(ReplaceMany, Table) {
    using Pairs = std::vector<ReplacePair>;
    struct Case {
        std::string text;
        std::optional<int> limit, start;
        bool caseSensitive;
        Pairs pairs;
        std::string result;
    } cases[] = {
        {"aaaa", {}, {}, true, {{"aa", "a"}}, "aa"},                     // no overlap, no rescan
        {"abcABC", {}, {}, false, {{"abc", "x"}}, "xx"},
        {"abcABC", {}, {}, true, {{"abc", "x"}}, "xABC"},
        {"a-a-a-a", 2, {}, true, {{"a", "b"}}, "b-b-a-a"},
        {"a-a-a-a", {}, 3, true, {{"a", "b"}}, "a-b-b-b"},
        {"a-a-a-a", {}, 0, true, {{"a", "b"}}, "b-b-b-b"},
        {"abc", {}, {}, true, {{"a", "b"}, {"b", "c"}}, "ccc"},           // pairs apply in turn
        {"abc", {}, {}, true, {{"", "z"}}, "abc"},
        {"abc", {}, 10, true, {{"a", "z"}}, "abc"},
        // "\xB0\xA1" is a GBK character whose second byte is 0xA1; "\xA1\xB0" must not match across two.
        {"\xB0\xA1\xB0\xA1", {}, {}, true, {{"\xA1\xB0", "X"}}, "\xB0\xA1\xB0\xA1"},
        {"x\t\r\ny\t\r\n", {}, {}, false, {{"\t\r\n", "\r\n"}}, "x\r\ny\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceMany(c.text, c.limit, c.start, c.caseSensitive, c.pairs), c.result) << c.text;
}

// Opening highlight tags with class H are removed in any letter case, as is every closing span
// tag. Other markup stays: <b>, &amp; and a span with class X keep their text, though that span
// loses its closing tag.
TEST(CleanTitle, HighlightTagsGoInAnyCase) {
    struct Case {
        std::string title, clean;
    } cases[] = {
        {Gbk("夏季<span class=H>T恤</span>男"), Gbk("夏季T恤男")},
        {Gbk("<SPAN CLASS=H>男</SPAN>装<Span Class=h>T恤</Span>"), Gbk("男装T恤")},
        {"<b>bold</b> &amp; <span class=X>y</span>", "<b>bold</b> &amp; <span class=X>y"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanTitle(c.title), c.clean);
}

namespace {

// Rows and finished page numbers are recorded for the tests. stopAfter of -1 never stops; with 2,
// the run is told to stop once pages 1 and 2 are done.
struct VectorSink : ProductSink {
    std::vector<ProductRecord> rows;
    std::vector<int> pagesDone;
    int stopAfter = -1;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
    bool stopRequested() override { return stopAfter >= 0 && static_cast<int>(pagesDone.size()) >= stopAfter; }
    void pageDone(int page, int, int) override { pagesDone.push_back(page); }
};

// A page with the titles given, filled up with "z" to padTo products.
std::string page(std::initializer_list<const char*> titles, size_t padTo = 0) {
    std::vector<const char*> all(titles);
    if (all.size() < padTo) all.resize(padTo, "z");
    std::string list;
    for (const char* t : all) {
        if (!list.empty()) list += ",";
        list += std::string(R"({"title":")") + t + R"(","zkPrice":9.9,"tkRate":5,"tkCommFee":0.5,"totalNum":1,)" +
                R"("biz30day":2,"nick":"n","auctionId":520000000001,"auctionUrl":"http://i/1"})";
    }
    return R"({"data":{"pageList":[)" + list + "]}}";
}

// A page of the 50 products asked for: not the service's last.
std::string full(std::initializer_list<const char*> titles) { return page(titles, 50); }

} // namespace

// Page 1 is full (50 rows). Page 2 is an error page that fails with no rows while the run goes on.
// Page 3 is full (50 rows). Page 4 is short, with one highlighted title that gets cleaned (1 row).
// That makes 101 rows, numbered from 1 straight across pages. Pauses are 100 ms after each page
// but the last, then 500 ms at the end.
TEST(CollectProducts, PagesInOrderRowsNumberedAcrossPages) {
    std::map<std::string, std::string> bodies;
    SearchConditions conditions;
    conditions.lastPage = Gbk("4页");
    bodies[SearchUrl("h", conditions, 1)] = full({"a", "b"});
    bodies[SearchUrl("h", conditions, 2)] = "<html>error</html>";
    // Bytes after the JSON, a NUL among them, do not make page 3 fail: its 50 rows count.
    bodies[SearchUrl("h", conditions, 3)] = full({"c"}) + std::string("\0junk", 5);
    bodies[SearchUrl("h", conditions, 4)] = page({"<span class=H>d</span>"});
    std::vector<std::string> asked;
    std::vector<int> pauses;
    CollectRequest request;
    request.searchHost = "h";
    request.conditions = conditions;
    request.fetch = [&](const std::string& url) {
        asked.push_back(url);
        return bodies[url];
    };
    request.pause = [&](int ms) { pauses.push_back(ms); };
    VectorSink sink;
    // Rows left from an earlier run are cleared first, so numbering and collected start from zero.
    sink.rows.resize(5); // left over from an earlier run
    JsonDocument doc;
    CollectOutcome out = CollectProducts(request, sink, doc);

    EXPECT_EQ(out.collected, 101);
    EXPECT_EQ(out.pages, 4);
    EXPECT_EQ(out.failedPages, 1);
    EXPECT_EQ(asked.size(), 4u);
    // The short page 4 is the last of the range anyway: no pause after it but the final one.
    EXPECT_EQ(pauses, (std::vector<int>{100, 100, 100, 500}));
    EXPECT_EQ(sink.pagesDone, (std::vector<int>{1, 2, 3, 4}));
    ASSERT_EQ(sink.rows.size(), 101u);
    for (size_t i = 0; i < sink.rows.size(); ++i) EXPECT_EQ(sink.rows[i][ColNumber], std::to_string(i + 1));
    const std::pair<size_t, const char*> titles[] = {{0, "a"}, {1, "b"}, {2, "z"}, {50, "c"}, {100, "d"}};
    for (const auto& [row, title] : titles) EXPECT_EQ(sink.rows[row][ColTitle], title) << row;
    const ProductRecord& r = sink.rows[0];
    EXPECT_EQ(r[ColPrice], "9.9");
    EXPECT_EQ(r[ColRate], "5");
    EXPECT_EQ(r[ColCommission], "0.5");
    // ColPromotion is read from totalNum.
    EXPECT_EQ(r[ColPromotion], "1");
    EXPECT_EQ(r[ColSales], "2");
    EXPECT_EQ(r[ColNick], "n");
    EXPECT_EQ(r[ColItemId], "520000000001");
    EXPECT_EQ(r[ColLink], "http://i/1");
}

// The process's peak resident size so far, in bytes.
int64_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// A page of 300 MiB, announced or streamed without a length, is a failed page: the run goes on with the next,
// and the process never holds the answer (its peak resident size grows by far less than the page).
TEST(CollectProducts, OversizedPageIsAFailedPageAndIsNeverHeld) {
    constexpr int64_t kPageBytes = int64_t{300} << 20;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "no length");
        const std::string chunk(1 << 20, ' ');
        tk::test::LoopbackHttpServer server([&](const tk::test::HttpRequest& r, tk::test::HttpConnection& conn) {
            // Only page 2's URL ends in '2' here, since toPage comes last and the range is 1 to 3.
            if (r.target.back() != '2') {
                conn.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + full({"t"}));
                return;
            }
            std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (announced) head += "Content-Length: " + std::to_string(kPageBytes) + "\r\n";
            // Each send reports whether it got through, and the streaming loop below ends at the
            // first one that fails.
            if (!conn.send(head + "\r\n{\"data\":{\"pageList\":[")) return;
            for (int64_t sent = 0; sent < kPageBytes && conn.send(chunk); sent += static_cast<int64_t>(chunk.size())) {
            }
        });
        CollectRequest request;
        request.searchHost = "127.0.0.1:" + std::to_string(server.port());
        request.conditions.lastPage = Gbk("3页");
        request.pause = [](int) {};
        VectorSink sink;
        JsonDocument doc;
        const int64_t peakBefore = PeakResidentBytes();
        const CollectOutcome out = CollectProducts(request, sink, doc);
        EXPECT_EQ(out.pages, 3);
        EXPECT_EQ(out.failedPages, 1);
        // Pages 1 and 3 give 50 rows each, since a failed page never ends the run.
        EXPECT_EQ(out.collected, 100); // pages 1 and 3, full: a failed page never ends the run
        // The peak grows by under 100 MiB, a third of the page, so the answer was never held
        // whole.
        EXPECT_LT(PeakResidentBytes() - peakBefore, int64_t{100} << 20);
    }
}

// An empty, non-numeric, zero or negative last page means no pages. There is no fetch, the old
// rows are still cleared, and only the closing 500 ms pause is asked for. After that, stopping
// after 2 of 5 full pages keeps their 100 rows and reports stopped.
TEST(CollectProducts, NoPagesAndStopping) {
    for (const char* box : {"", "abc", "0", "-1"}) {
        CollectRequest request;
        request.conditions.lastPage = box;
        int fetched = 0;
        std::vector<int> pauses;
        request.fetch = [&](const std::string&) {
            ++fetched;
            return std::string();
        };
        request.pause = [&](int ms) { pauses.push_back(ms); };
        VectorSink sink;
        sink.rows.resize(2);
        JsonDocument doc;
        CollectOutcome out = CollectProducts(request, sink, doc);
        EXPECT_EQ(fetched, 0) << box;
        EXPECT_EQ(out.collected, 0) << box;
        EXPECT_TRUE(sink.rows.empty()) << box;
        EXPECT_EQ(pauses, std::vector<int>{500}) << box;
    }
    CollectRequest request;
    request.conditions.lastPage = "5";
    request.fetch = [](const std::string&) { return full({}); };
    request.pause = [](int) {};
    VectorSink sink;
    sink.stopAfter = 2;
    JsonDocument doc;
    CollectOutcome out = CollectProducts(request, sink, doc);
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(sink.rows.size(), 100u);
}

// The source's context.take adds a row just as a parsed product would. A page outcome with endRun
// ends the run after that page is counted, with no 100 ms pause after it, only the final 500 ms.
TEST(CollectProducts, SourceEndsTheRunAfterItsPage) {
    // A source that reads one row per page and refuses to go on at page 2: the run keeps page 2's row, asks for
    // no page 3 and hands the reason on.
    struct EndingSource : SearchSource {
        std::vector<int> asked;
        PageOutcome readPage(int page, PageContext& context) override {
            asked.push_back(page);
            ProductRecord row;
            row[ColTitle] = "p" + std::to_string(page);
            context.take(row);
            PageOutcome out;
            if (page == 2) {
                out.endRun = true;
                out.reason = "refused";
            }
            return out;
        }
    };
    auto source = std::make_shared<EndingSource>();
    CollectRequest request;
    request.conditions.lastPage = "5";
    request.source = source;
    std::vector<int> pauses;
    request.pause = [&](int ms) { pauses.push_back(ms); };
    VectorSink sink;
    JsonDocument doc;
    CollectOutcome out = CollectProducts(request, sink, doc);
    EXPECT_EQ(source->asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(out.collected, 2);
    EXPECT_EQ(out.endReason, "refused");
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(sink.pagesDone, (std::vector<int>{1, 2}));
    EXPECT_EQ(pauses, (std::vector<int>{100, 500}));
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[1][ColNumber], "2");
}

// The count is put into fixed GBK sentences with the spacing shown.
TEST(CollectProducts, CompletionMessage) {
    EXPECT_EQ(CollectionDoneMessage(37), Gbk("亲，已采集完毕！  共采集到  37  个商品"));
    EXPECT_EQ(CollectionStoppedMessage(500), Gbk("已停止采集，共采集到 500 个商品"));
}

// A short (S) or empty (E) page ends the run after it, and lastPageRead names that page. The sink
// hears of it through lastPageReached only when the page is not also the last of the range (FXXS
// gives 4 and no notice). Error pages never end a run. A run that reaches the end of its range
// reports 0.
TEST(CollectProducts, TheRangeAndTheServicesLastPage) {
    // What each page of the range answers (F a full page, S a short one, E an empty list, X an error page), and
    // the pages the run asks for.
    struct Case {
        const char* first;
        const char* last;
        const char* answers; // one letter per page from page 1
        std::vector<int> asked;
        int lastPageRead;   // 0: the run went to the end of its range
        int reachedNotice;  // the page the sink hears of, 0 for none
    } cases[] = {
        {"1", "6", "FFSFFF", {1, 2, 3}, 3, 3},
        {"1", "6", "FFEFFF", {1, 2, 3}, 3, 3},
        {"1", "4", "FXXS", {1, 2, 3, 4}, 4, 0},     // failed pages never end the run
        {"1", "3", "FFF", {1, 2, 3}, 0, 0},
        {"3", "5", "XXFFS", {3, 4, 5}, 5, 0},        // the first page box starts the run
        {"2", "2", "XS", {2}, 2, 0},
        {"", "3", "FFF", {1, 2, 3}, 0, 0},          // an empty first page is page 1
        {"1", "30", "FFFFFS", {1, 2, 3, 4, 5, 6}, 6, 6}, // 271 products: 6 pages asked, not 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + ".." + c.last + " " + c.answers);
        CollectRequest request;
        request.conditions.firstPage = c.first;
        request.conditions.lastPage = c.last;
        std::vector<int> asked;
        request.fetch = [&](const std::string& url) {
            // answers is indexed from page 1 even when the range starts later, so page 3 reads the
            // third letter.
            const int p = std::stoi(url.substr(url.rfind('=') + 1));
            asked.push_back(p);
            switch (c.answers[p - 1]) {
            case 'F': return full({});
            case 'S': return page({"a", "b"});
            case 'E': return page({});
            default: return std::string("<html>502</html>");
            }
        };
        request.pause = [](int) {};
        // The same sink with one more member, which records the page passed to lastPageReached.
        struct : VectorSink {
            int reached = 0;
            void lastPageReached(int p) override { reached = p; }
        } sink;
        JsonDocument doc;
        const CollectOutcome out = CollectProducts(request, sink, doc);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(out.lastPageRead, c.lastPageRead);
        EXPECT_EQ(sink.reached, c.reachedNotice);
        EXPECT_FALSE(out.stopped);
    }
}

// Every product carries the same auctionId, so with seenIds only the first one of page 1 is
// listed. Pages 2 and 3 still count as full because the length of their answer is judged, not the
// rows added, so lastPageRead stays 0.
TEST(CollectProducts, APageOfRepeatsIsNoShortPage) {
    // Every product of page 2 is one of page 1: none is listed, yet the page was full and page 3 is asked for.
    CollectRequest request;
    request.conditions.lastPage = "3";
    int asked = 0;
    request.fetch = [&](const std::string&) {
        ++asked;
        return full({});
    };
    request.pause = [](int) {};
    request.seenIds = std::make_shared<SeenItemIds>();
    VectorSink sink;
    JsonDocument doc;
    const CollectOutcome out = CollectProducts(request, sink, doc);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(out.collected, 1);
    EXPECT_EQ(out.lastPageRead, 0);
}

// The last page must start with a number from 1 to 100; text after it, as in 3页, is fine. An empty
// box or a number out of range gives the range message, while text with no number gives the number
// message. The first page runs from 1 to 10. Minimum sales must be a non-negative number, and
// blank means unset. A price may start at the decimal point (.5).
TEST(CheckConditions, WhatStopsARunBeforeItStarts) {
    struct Case {
        const char* box;  // which member is set
        const char* text; // UTF-8
        std::optional<ConditionBox> fault;
        const char* message;
    } cases[] = {
        {"lastPage", "10", std::nullopt, ""},
        {"lastPage", "3页", std::nullopt, ""},
        {"lastPage", " 100", std::nullopt, ""},
        {"lastPage", "0", ConditionBox::LastPage, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {"lastPage", "101", ConditionBox::LastPage, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {"lastPage", "99999999999999", ConditionBox::LastPage, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {"lastPage", "", ConditionBox::LastPage, "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {"lastPage", "abc", ConditionBox::LastPage, "“采集范围（最后一页）”请填写数字"},
        {"firstPage", "0", ConditionBox::FirstPage, "采集范围的第一页请填写 1 到 10 之间的页数"},
        {"firstPage", "11", ConditionBox::FirstPage, "采集范围的第一页请填写 1 到 10 之间的页数"},
        {"firstPage", "10", std::nullopt, ""},
        {"minSales", "abc", ConditionBox::MinSales, "“月销量”请填写数字"},
        {"minSales", "-5", ConditionBox::MinSales, "“月销量”请填写数字"},
        {"minSales", "100件", std::nullopt, ""},
        {"minSales", "  ", std::nullopt, ""},
        {"priceFrom", ".5", std::nullopt, ""},
        {"priceTo", "十", ConditionBox::PriceTo, "“价格区间（最高价）”请填写数字"},
        {"rateTo", "x", ConditionBox::RateTo, "“佣金比例（上限）”请填写数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + "=" + c.text);
        SearchConditions s;
        const std::string text = Gbk(c.text);
        const std::string c_box = c.box;
        (c_box == "lastPage"    ? s.lastPage
         : c_box == "firstPage" ? s.firstPage
         : c_box == "minSales"  ? s.minSales
         : c_box == "priceFrom" ? s.priceFrom
         : c_box == "priceTo"   ? s.priceTo
                                : s.rateTo) = text;
        const std::optional<ConditionProblem> problem = CheckConditions(s);
        ASSERT_EQ(problem.has_value(), c.fault.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->box, *c.fault);
        EXPECT_EQ(problem->message, c.message);
    }
    // A minimum above its maximum, each pair on its own; equal bounds are a range of one value.
    SearchConditions s;
    s.priceFrom = "500";
    s.priceTo = "100";
    ASSERT_TRUE(CheckConditions(s));
    EXPECT_EQ(CheckConditions(s)->box, ConditionBox::PriceFrom);
    EXPECT_EQ(CheckConditions(s)->message, "价格区间的最低价不能高于最高价");
    s.priceTo = "500";
    EXPECT_FALSE(CheckConditions(s));
    s.rateFrom = "30";
    s.rateTo = "5";
    ASSERT_TRUE(CheckConditions(s));
    EXPECT_EQ(CheckConditions(s)->message, "佣金比例的下限不能高于上限");
}
