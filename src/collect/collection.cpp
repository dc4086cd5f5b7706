/*
 * Turns the collector tab's conditions into product rows. CheckConditions vets the boxes first.
 * CollectProducts then walks pages firstPage..lastPage through a SearchSource, by default
 * WebSearchSource, which builds the address with SearchUrl, fetches the body and hands it to
 * ReadResultPage. ReadResultPage parses the body into the shared JsonDocument and calls the run's
 * take callback once per product; take filters duplicates through SeenItemIds, numbers the row and
 * passes it to the sink. The run ends on a short page, a stop request, or a source that reports it
 * cannot go on, such as a refused log-in.
 */
#include "collect/collection.h"

#include "app/client_log.h"

#include "net/pump.h"
#include "net/fetch_url.h"
#include "collect/replace_many.h"
#include "collect/search_login.h"
#include "collect/url_encode.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <climits>
#include <utility>

namespace tk {

namespace {
// Products asked for per page; it is also PageOutcome.asked, so a readable page that brings fewer
// ends the run.
constexpr int kWebPageSize = 50;
}

std::string SearchUrl(std::string_view host, const SearchConditions& c, int page) {
    std::string url = "http://";
    url += host;
    // Only the keyword goes through UrlEncode; the number boxes are appended as their text stands.
    url += "/items/search.json?q=" + UrlEncode(c.keyword, true, true);
    url += "&startBiz30day=" + c.minSales;
    url += "&startTkRate=" + c.rateFrom;
    url += "&endTkRate=" + c.rateTo;
    url += "&startPrice=" + c.priceFrom;
    url += "&endPrice=" + c.priceTo;
    if (c.tmallOnly) url += "&b2c=1";
    if (c.freeShipping) url += "&freeShipment=1";
    // Example: page 3 ends the address with "&perPageSize=50&toPage=3".
    url += "&perPageSize=" + std::to_string(kWebPageSize) + "&toPage=" + std::to_string(page);
    return url;
}

// Reads like atoi: leading whitespace, an optional sign, then digits up to the first non-digit. So
// "3页" gives 3, "-2" gives -2, and "" or "abc" give 0.
int PageCount(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > INT_MAX) n = INT_MAX; // a box full of digits asks for as many pages as an int holds
    }
    return static_cast<int>(negative ? -n : n);
}

namespace {
// A box that is not empty begins with a number: blanks, then a digit or a point and a digit.
bool BeginsWithNumber(std::string_view text) {
    // Only spaces and tabs count as blanks here. " .5" passes, while "." alone and "-1" do not.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return false;
    if (text[i] == '.') ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// Ties each checked box to its text member and to the label its message names, so CheckConditions
// tests all seven boxes in one loop.
struct NumberBox {
    ConditionBox box;
    const std::string SearchConditions::*text;
    const char* label;
};
// The table order is the checking order: the first box at fault in it is the one reported.
constexpr NumberBox kNumberBoxes[] = {
    {ConditionBox::MinSales, &SearchConditions::minSales, "月销量"},
    {ConditionBox::RateFrom, &SearchConditions::rateFrom, "佣金比例（下限）"},
    {ConditionBox::RateTo, &SearchConditions::rateTo, "佣金比例（上限）"},
    {ConditionBox::PriceFrom, &SearchConditions::priceFrom, "价格区间（最低价）"},
    {ConditionBox::PriceTo, &SearchConditions::priceTo, "价格区间（最高价）"},
    {ConditionBox::FirstPage, &SearchConditions::firstPage, "采集范围（第一页）"},
    {ConditionBox::LastPage, &SearchConditions::lastPage, "采集范围（最后一页）"},
};

// An empty first-page box is the first page.
int FirstPageOf(const SearchConditions& c) { return Blank(c.firstPage) ? 1 : PageCount(c.firstPage); }
} // namespace

// The checks go in order: the shape of each box, then the last page, then the first page against
// it, then the two ranges; the first problem found is returned. Example: lastPage "120" is a
// LastPage problem because 120 > kMostPages, and firstPage "5" with lastPage "3" is a FirstPage
// problem naming 1 to 3.
std::optional<ConditionProblem> CheckConditions(const SearchConditions& c) {
    for (const NumberBox& n : kNumberBoxes) {
        const std::string& text = c.*n.text;
        if (!Blank(text) && !BeginsWithNumber(text))
            return ConditionProblem{n.box, std::string("“") + n.label + "”请填写数字"};
    }
    // An empty last-page box reads 0 and fails here, whereas an empty first-page box means page 1.
    const int last = PageCount(c.lastPage);
    if (last < 1 || last > kMostPages)
        return ConditionProblem{ConditionBox::LastPage,
                                "采集范围的最后一页请填写 1 到 " + std::to_string(kMostPages) + " 之间的页数"};
    const int first = FirstPageOf(c);
    if (first < 1 || first > last)
        return ConditionProblem{ConditionBox::FirstPage,
                                "采集范围的第一页请填写 1 到 " + std::to_string(last) + " 之间的页数"};
    // A range is compared only when both ends hold text; an empty end is no bound.
    auto above = [](const std::string& low, const std::string& high) {
        return !Blank(low) && !Blank(high) && TextToNumber(low) > TextToNumber(high);
    };
    if (above(c.rateFrom, c.rateTo))
        return ConditionProblem{ConditionBox::RateFrom, "佣金比例的下限不能高于上限"};
    if (above(c.priceFrom, c.priceTo))
        return ConditionProblem{ConditionBox::PriceFrom, "价格区间的最低价不能高于最高价"};
    return std::nullopt;
}

std::string CleanTitle(std::string_view title) {
    static const std::vector<ReplacePair> tags = {{"<span class=H>", ""}, {"</span>", ""}};
    return ReplaceMany(title, std::nullopt, std::nullopt, false, tags);
}

std::string CouponPrice(std::string_view price, std::string_view couponAmount) {
    const double amount = TextToNumber(couponAmount);
    // Zero, negative or incomparable amounts mean no coupon, and the cell stays empty. Example:
    // price "39.9" with coupon "10" gives "29.90"; a coupon of "50" gives "0.00" because of the
    // max.
    if (!(amount > 0)) return {};
    const double after = std::max(0.0, TextToNumber(price) - amount);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", after);
    return text;
}

std::string FullAddress(std::string_view address) {
    if (address.substr(0, 2) == "//") return "https:" + std::string(address);
    return std::string(address);
}

std::string PictureAddress(std::string_view address) { return FullAddress(TrimBlanks(address)); }

std::vector<std::string> SmallPictures(std::string_view spaced) {
    std::vector<std::string> out = SplitText(spaced, " ");
    // Any empty pieces are dropped, so the list holds only addresses.
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

bool SeenItemIds::admit(std::string_view itemId) {
    // An empty id is admitted without being stored. A repeated id makes emplace report false, so
    // that product is left out.
    if (itemId.empty()) return true;
    return m_ids.emplace(itemId).second;
}

std::string FetchSearchPage(const std::string& url) { return FetchUrl(url); }

bool ReadResultPage(std::string_view body, JsonDocument& doc, const std::function<void(ProductRecord&)>& take,
                    int* count) {
    // Everything from the first zero byte on is cut off before parsing.
    size_t zero = body.find('\0');
    if (zero != std::string_view::npos) body = body.substr(0, zero);
    // The parse result is returned only at the end; the list is read with whatever Count reports
    // either way.
    bool parsed = doc.parseUtf8(body);
    int n = doc.Count("data.pageList");
    if (count) *count = n;
    // The members the list shows, each product's read in one go.
    struct Members {
        std::vector<int> columns;
        std::vector<const char*> names;
    };
    // Built once per process: every column from the title on that has a response member, in column
    // order, plus pictUrl marked -1 so that the loop stores it as the picture extra rather than as
    // a cell.
    static const Members members = [] {
        Members m;
        for (int col = ColTitle; col < kProductColumnCount; ++col)
            if (const char* member = kProductColumns[static_cast<size_t>(col)].member) {
                m.columns.push_back(col);
                m.names.push_back(member);
            }
        // The main picture, for posts: -1 stands for the extra.
        m.columns.push_back(-1);
        m.names.push_back("pictUrl");
        return m;
    }();
    std::vector<std::string> texts(members.names.size());
    for (int k = 0; k < n; ++k) {
        ProductRecord row;
        // One call fills texts for all the names of element k, in the same order as members.names.
        doc.elementTexts("data.pageList", k, members.names.data(), members.names.size(), texts.data());
        for (size_t i = 0; i < texts.size(); ++i) {
            // Texts are moved out because the vector is reused for the next product.
            if (members.columns[i] < 0) row.extras[ExtraPicture] = PictureAddress(texts[i]);
            else row[members.columns[i]] = std::move(texts[i]);
        }
        // The title cleanup and the coupon price are derived only after all cells are filled,
        // since CouponPrice needs both the price cell and the coupon cell.
        row[ColTitle] = CleanTitle(row[ColTitle]);
        row[ColCouponPrice] = CouponPrice(row[ColPrice], row[ColCoupon]);
        take(row);
    }
    return parsed;
}

WebSearchSource::WebSearchSource(std::string host, SearchConditions conditions, PageFetcher fetch)
    : m_host(std::move(host)), m_conditions(std::move(conditions)), m_fetch(std::move(fetch)) {}

PageOutcome WebSearchSource::readPage(int page, PageContext& context) {
    const std::string url = SearchUrl(m_host, m_conditions, page);
    // An empty fetcher falls back to FetchSearchPage.
    const std::string body = m_fetch ? m_fetch(url) : FetchSearchPage(url);
    PageOutcome outcome;
    outcome.asked = kWebPageSize;
    outcome.readable = ReadResultPage(body, context.doc, context.take, &outcome.received);
    // A refusal (nologin) is a well-formed answer with no products: without this the run would go on and
    // report its empty pages as a success.
    if (outcome.readable) {
        if (std::optional<std::string> refusal = ServiceRefusal(context.doc)) {
            outcome.endRun = true;
            outcome.loginNeeded = true;
            outcome.reason = LoginExpiredMessage(*refusal);
        }
    }
    return outcome;
}

CollectOutcome CollectProducts(const CollectRequest& request, ProductSink& sink, JsonDocument& doc) {
    // Uses the caller's pause when one is given, otherwise WaitPumping, so the window keeps
    // handling events while it waits.
    auto pause = [&](int ms) {
        if (request.pause) request.pause(ms);
        else WaitPumping(ms);
    };
    std::shared_ptr<SearchSource> source = request.source;
    if (!source) source = std::make_shared<WebSearchSource>(request.searchHost, request.conditions, request.fetch);
    CollectOutcome outcome;
    sink.clear();
    // pages is the last page number, not a count. An empty or zero first-page box is raised to 1
    // on the next line.
    outcome.pages = PageCount(request.conditions.lastPage);
    outcome.firstPage = std::max(1, FirstPageOf(request.conditions));
    SeenItemIds* seen = request.seenIds.get();
    std::vector<ProductRecord> pageRows;
    // Runs once per product read. It keeps input flowing, skips an item id already seen, otherwise
    // numbers the row from the sink's current count and stores it. pageRows fills only when
    // keepPage is set.
    PageContext context{doc, sink, pause, [&](ProductRecord& row) {
                            PumpPendingInput();
                            if (seen && !seen->admit(row[ColItemId])) {
                                sink.duplicateSkipped(++outcome.duplicates);
                                return;
                            }
                            // Example: with 7 rows already in the sink, this row's number is "8".
                            row[ColNumber] = std::to_string(sink.rowCount() + 1);
                            sink.addProduct(row);
                            ++outcome.collected;
                            if (request.keepPage) pageRows.push_back(std::move(row)); // the row's last use
                        }};
    for (int page = outcome.firstPage; page <= outcome.pages; ++page) {
        if (sink.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        const PageOutcome read = source->readPage(page, context);
        // The page's rows go to keepPage before any end or stop decision, so the rows of a page
        // that ends the run are kept too.
        if (!pageRows.empty()) {
            request.keepPage(pageRows);
            pageRows.clear();
        }
        // A failed page is only counted; the loop moves on to the next page.
        if (!read.readable) ++outcome.failedPages;
        sink.pageDone(page, outcome.pages, outcome.collected);
        if (read.endRun) {
            outcome.endReason = read.reason;
            outcome.loginNeeded = read.loginNeeded;
            break;
        }
        // A short page is the service's last; a failed one says nothing about what follows.
        if (read.readable && read.received >= 0 && read.received < read.asked) {
            outcome.lastPageRead = page;
            if (page < outcome.pages) sink.lastPageReached(page);
            break;
        }
        // A stop that arrives during the page ends the run here, before the 100 ms pause.
        if (sink.stopRequested()) {
            outcome.stopped = true;
            break;
        }
        pause(100);
    }
    // Only a run that was not stopped takes the final 500 ms wait.
    if (!outcome.stopped) pause(500);
    qCInfo(lcCollect) << "collection ended:" << outcome.collected << "products," << outcome.failedPages
                      << "unreadable of" << outcome.pages << "pages" << (outcome.stopped ? "(stopped)" : "")
                      << outcome.duplicates << "duplicates left out";
    return outcome;
}

std::string CollectionDoneMessage(int count) {
    return Gbk("亲，已采集完毕！  共采集到  ") + std::to_string(count) + Gbk("  个商品");
}

std::string CollectionStoppedMessage(int count) {
    return Gbk("已停止采集，共采集到 " + std::to_string(count) + " 个商品");
}

std::string LastPageNotice(int page) { return "第 " + std::to_string(page) + " 页后已无更多商品"; }

} // namespace tk
