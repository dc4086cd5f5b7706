#pragma once
#include "collect/json_document.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tk {

// Columns of the product list, in order.
// The coupon columns after the item link come from the members the service sends with couponed products.
enum ProductColumn { ColNumber = 0, ColTitle, ColPrice, ColRate, ColCommission, ColPromotion, ColSales, ColNick,
                     ColItemId, ColLink, ColCoupon, ColCouponPrice, ColCouponLeft, ColCouponEnd,
                     kProductColumnCount };

struct ProductColumnInfo {
    const char* header; // UTF-8; the list shows it
    int width;          // pixels
    const char* member; // response member, null for the row number and the price after the coupon
};
inline constexpr std::array<ProductColumnInfo, kProductColumnCount> kProductColumns = {{
    {"序号", 50, nullptr},
    {"标题", 150, "title"},
    {"价格", 60, "zkPrice"},
    {"佣金比例", 60, "tkRate"},
    {"佣金", 60, "tkCommFee"},
    {"月推广量", 60, "totalNum"},
    {"月销量", 60, "biz30day"},
    {"卖家昵称", 100, "nick"},
    {"商品ID", 100, "auctionId"},
    {"商品链接", 350, "auctionUrl"},
    {"优惠券", 60, "couponAmount"},
    {"券后价", 60, nullptr},
    {"剩余券", 60, "couponLeftCount"},
    {"券截止", 130, "couponEffectiveEndTime"},
}};

// The price after the coupon: price minus amount with two decimals, empty when there is no coupon.
std::string CouponPrice(std::string_view price, std::string_view couponAmount);

// What a post about a product needs beyond the list's columns; the list does not show them. The open platform
// fills all of them, the web search only the picture. ExtraSmallPictures: the product's further picture
// addresses, separated by single spaces. ExtraTmall: "1" a Tmall product, "0" not, empty when the source does
// not say (the open platform's user_type says it).
enum ProductExtra { ExtraShortTitle = 0, ExtraShopTitle, ExtraPromotionLink, ExtraPicture, ExtraSmallPictures,
                    ExtraTmall, kProductExtraCount };

// A picture address as the client keeps it: blanks off both ends, and a protocol-relative one ("//img…") read
// as https. Any other address is kept as it came; the picture fetch refuses what is not http(s).
std::string PictureAddress(std::string_view address);
// An address as a browser takes it: a protocol-relative one ("//s.click…") read as https, any other as it is.
std::string FullAddress(std::string_view address);
// The small picture addresses of a product (ExtraSmallPictures split at blanks).
std::vector<std::string> SmallPictures(std::string_view spaced);

// One product found: the cells of its list row and its extras, GBK.
struct ProductRecord {
    std::array<std::string, kProductColumnCount> cells;
    std::array<std::string, kProductExtraCount> extras;
    std::string& operator[](int column) { return cells[static_cast<size_t>(column)]; }
    const std::string& operator[](int column) const { return cells[static_cast<size_t>(column)]; }
};

// The collector tab's conditions, the box texts as typed (GBK).
struct SearchConditions {
    std::string keyword;   // 编辑框3
    std::string minSales;  // 编辑框4
    std::string rateFrom;  // 编辑框5
    std::string rateTo;    // 编辑框6
    std::string priceFrom; // 编辑框7
    std::string priceTo;   // 编辑框8
    std::string firstPage = "1";  // 编辑框9
    std::string lastPage = "10"; // 编辑框10
    bool tmallOnly = false;      // 单选框2 selected
    bool freeShipping = false;   // 选择框1 ticked
};

// The search URL of one page; host is "host[:port]".
std::string SearchUrl(std::string_view host, const SearchConditions& conditions, int page);

// A page number read from a page box: "3页" gives 3, "" and "abc" give 0.
int PageCount(std::string_view lastPageText);

// The highest page a run may ask for: the service lists no more, and each page costs the account a request.
inline constexpr int kMostPages = 100;

// The boxes whose text a run checks before it starts.
enum class ConditionBox { MinSales, RateFrom, RateTo, PriceFrom, PriceTo, FirstPage, LastPage };

// Why the conditions cannot make a run: the box at fault and the message (UTF-8) that names it.
struct ConditionProblem {
    ConditionBox box;
    std::string message;
};

// Checks the conditions before anything is cleared or asked for: a number box that is not empty must begin
// with a number ("3页" reads 3; an empty box is no condition); the last page lies in 1..kMostPages, the first in
// 1..last; no minimum above its maximum. Nothing when a run can start.
std::optional<ConditionProblem> CheckConditions(const SearchConditions& conditions);

// A title without the highlight tags that mark the matched words.
std::string CleanTitle(std::string_view title);

// Where the rows of a run go: the product list on screen, or the command line's table.
struct ProductSink {
    virtual ~ProductSink() = default;
    virtual void clear() = 0;                            // the run starts: empty the list
    virtual int rowCount() const = 0;                    // rows in the list now (numbers continue from here)
    virtual void addProduct(const ProductRecord& row) = 0;
    virtual bool stopRequested() { return false; }       // checked before each page
    virtual void pageDone(int /*page*/, int /*pages*/, int /*collected*/) {}
    virtual void lastPageReached(int /*page*/) {}          // the service has nothing after this page
    virtual void notice(const std::string& /*gbkLine*/) {} // a source's word for the progress line
    virtual void duplicateSkipped(int /*skipped*/) {}      // a product already in the list was left out
};

// The item ids a run has listed, so that a product the service shifts onto a later page is listed once. An
// empty id never counts as a duplicate.
class SeenItemIds {
public:
    // True when the product is to be listed (and its id is remembered).
    bool admit(std::string_view itemId);
    void forget() { m_ids.clear(); }
    size_t size() const { return m_ids.size(); }

private:
    std::unordered_set<std::string> m_ids;
};

// Fetches one page and returns its body; FetchUrl (GET, no options) by default. The window runs the exchange
// on a worker and keeps events flowing meanwhile; the command line calls it directly.
using PageFetcher = std::function<std::string(const std::string& url)>;
std::string FetchSearchPage(const std::string& url);

// What a source hands the run while it reads one page.
struct PageContext {
    JsonDocument& doc;                            // the client's one document
    ProductSink& sink;                            // for stopRequested and notice
    std::function<void(int ms)> pause;            // the run's pause (keeps events flowing in the window)
    std::function<void(ProductRecord&)> take;     // one product read (cell 0 left to the run; it may take the row)
};

// How one page went.
struct PageOutcome {
    bool readable = true; // false: no readable answer; the run counts it and goes on
    bool endRun = false;  // the source cannot go on (an error it was told about): the run ends after this page
    std::string reason;   // why it ended, GBK, for the user
    bool loginNeeded = false; // ended because the service refused the request (its log-in is missing)
    int received = -1;        // products the page brought, before any was left out; -1 when not known
    int asked = 0;            // products asked for; a readable page with fewer is the service's last
};

// One road to the products. The run asks for pages first..last; a source turns a page number into rows.
class SearchSource {
public:
    virtual ~SearchSource() = default;
    virtual PageOutcome readPage(int page, PageContext& context) = 0;
};

// The web search: /items/search.json on the search host with the log-in cookies of the platform cookie store.
class WebSearchSource : public SearchSource {
public:
    WebSearchSource(std::string host, SearchConditions conditions, PageFetcher fetch = FetchSearchPage);
    PageOutcome readPage(int page, PageContext& context) override;

private:
    std::string m_host;
    SearchConditions m_conditions;
    PageFetcher m_fetch;
};

struct CollectRequest {
    std::string searchHost;
    SearchConditions conditions; // firstPage..lastPage are the pages asked for, whatever the source
    PageFetcher fetch = FetchSearchPage;
    std::function<void(int ms)> pause; // WaitPumping when empty
    // The source of the pages; the web search on searchHost with conditions and fetch when empty.
    std::shared_ptr<SearchSource> source;
    // Set: a product whose item id is already listed is left out. The caller keeps it to forget the ids when
    // the list is cleared during the run.
    std::shared_ptr<SeenItemIds> seenIds;
    // Set: the rows each page listed, handed over once the page is read (the product library keeps them).
    std::function<void(const std::vector<ProductRecord>&)> keepPage;
};

struct CollectOutcome {
    int collected = 0;   // rows inserted by the run (collectedCount)
    int firstPage = 1;
    int pages = 0;       // the last page of the range (N)
    int lastPageRead = 0; // set when a page brought fewer products than asked for: no later page was asked
    int failedPages = 0; // pages that gave no readable answer
    int duplicates = 0;  // products left out as already listed
    bool stopped = false;
    std::string endReason; // GBK; set when the source ended the run early
    bool loginNeeded = false; // the service refused a page: endReason says so, the log-in browser is offered
};

// One collection run: pages first..last, each read by the source into rows; 100 ms after each page, 500 ms at
// the end. A page that brings fewer products than asked for is the service's last: no later page is asked for.
// A page that fails adds no rows and the run goes on, unless the source says it cannot. A stop asked for
// during a page ends the run after it at once, without the pauses. The caller checks the conditions first.
CollectOutcome CollectProducts(const CollectRequest& request, ProductSink& sink, JsonDocument& doc);

// The work on one page after its body arrived: the text up to its first zero byte, UTF-8 to GBK, parsed into
// doc, every product of data.pageList read (cell 0 left to the caller). False when the text does not parse.
// count, when given, receives the number of products on the page.
bool ReadResultPage(std::string_view body, JsonDocument& doc, const std::function<void(ProductRecord&)>& take,
                    int* count = nullptr);

// Messages and captions of the collector (UTF-8; tk::Gbk gives the bytes the windows show).
inline constexpr const char* kCollectButtonIdle = "开始采集";
inline constexpr const char* kCollectButtonBusy = "正在采集中";
inline constexpr const char* kCollectButtonStop = "停止采集";
// The completion message for count products, GBK.
std::string CollectionDoneMessage(int count);
// The message of a run the user stopped, GBK.
std::string CollectionStoppedMessage(int count);
// The progress line's word after the service's last page (UTF-8).
std::string LastPageNotice(int page);

} // namespace tk
