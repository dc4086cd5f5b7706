#pragma once
// The product library: every product a run has seen, kept in one SQLite file in the user's data folder
// (library.db, WAL), with a row per observation of its price, coupon, commission and sales. An observation is
// written only when one of its values changed since the product's last one, so a daily run of the same keyword
// does not grow the file with the same rows. Every run writes its products as they arrive, one transaction a
// page. A file of a newer schema is refused and never written; a corrupt one is moved aside (with its -wal and
// -shm) as library.db.broken-DATE and a new one started; a write that fails (a full disk) leaves the run going
// and is said once.
//
// All texts the store hands out or takes are GBK, as the product list holds them; the file keeps UTF-8. Money
// is kept in cents, rates in hundredths of a percent, dates as seconds since the epoch. One connection, behind
// a mutex: the window and its runs share one store; taoke-cli opens its own.
#include "collect/collection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tk {

// The sources a product was seen from (bits).
enum LibrarySource : int { SourceWeb = 1, SourceOpenApi = 2 };

// How the store stands after open.
enum class LibraryState {
    Ready,
    Newer,   // written by a newer program: refused, left as it is
    Failed,  // could not be opened or made (a folder that cannot be written)
};

// One observation, as numbers; a value the source did not give is empty.
struct LibraryObservation {
    int64_t seen = 0; // seconds since the epoch (the run's start)
    int64_t run = 0;
    std::optional<int64_t> price, coupon, couponEndDay, couponPrice, rate, commission, sales, promotion;
    // The price a buyer pays: after the coupon when there is one.
    std::optional<int64_t> paid() const { return couponPrice ? couponPrice : price; }
};

// The filter of a search, as the tab and taoke-cli library search offer it. Texts GBK.
struct LibraryFilter {
    std::string words;              // substring of the title or the shop; blanks separate words, all must match
    std::optional<double> priceFrom, priceTo; // yuan
    std::optional<double> minRate;  // percent
    std::optional<int64_t> minSales;
    bool tmallOnly = false;
    bool couponValid = false;       // a coupon whose end is today or later (or not known)
    std::optional<int64_t> seenSince; // seconds since the epoch: last seen at or after
    bool favouritesOnly = false;
};

// The order of a search: a list column (ColNumber: the most recently seen first), ascending or not.
struct LibraryOrder {
    int column = ColNumber;
    bool ascending = false;
};

// A product as the list shows it, with what the library knows beyond the list's cells.
struct LibraryProduct {
    ProductRecord record; // cell 0 left empty
    bool favourite = false;
    int dropPercent = 0;  // the price after coupon fell by this much since the observation before the last (0: not)
    int64_t firstSeen = 0, lastSeen = 0;
    int sources = 0;
    std::optional<bool> tmall;
};

// The run a page belongs to.
struct LibraryRun {
    int64_t id = 0;
    int64_t started = 0;
    int source = SourceWeb;
    bool tmallOnly = false; // the web search's condition: its products are Tmall's
};

class ProductLibrary {
public:
    // library.db in the user's data folder (QStandardPaths::AppDataLocation).
    static std::string DefaultPath();
    explicit ProductLibrary(std::string path = DefaultPath());
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    LibraryState state() const;
    bool ready() const { return state() == LibraryState::Ready; }
    const std::string& path() const { return m_path; }
    // What the user should hear about the file (refused, moved aside, a write that failed), GBK; each such
    // word once: the next call gives nothing until something new happens.
    std::optional<std::string> takeNotice();

    // A run begins: its row, and the time its observations carry. now: seconds since the epoch.
    std::optional<LibraryRun> beginRun(int source, const SearchConditions& conditions, int64_t now);
    // The rows a page brought, in one transaction. False when they were not kept (the store not ready, or
    // the write failed: see takeNotice).
    bool keepPage(const LibraryRun& run, const std::vector<ProductRecord>& rows);

    // Products matching the filter in the order given, from offset on, at most limit of them.
    std::vector<LibraryProduct> search(const LibraryFilter& filter, const LibraryOrder& order, int limit,
                                       int offset = 0);
    int64_t count(const LibraryFilter& filter);
    // EXPLAIN QUERY PLAN of search's statement, one line per step (for the benchmark and the curious).
    std::vector<std::string> explainSearch(const LibraryFilter& filter, const LibraryOrder& order);
    // The observations of one product, oldest first.
    std::vector<LibraryObservation> history(const std::string& itemId);
    std::optional<LibraryProduct> product(const std::string& itemId);

    bool setFavourite(const std::string& itemId, bool on);
    // Products last seen before the moment (favourites are kept), and their observations.
    int64_t countSeenBefore(int64_t before);
    int64_t pruneSeenBefore(int64_t before);

    // For tests: the file may grow to this many pages at most (a full disk).
    void limitPagesForTest(int pages);

private:
    bool open();
    void close();
    bool migrate();
    // A statement's failure: a corrupt file is moved aside and a new one started; a full disk said once.
    void failed(int code);
    void moveAside();
    // The products a run added since the last search for words go into the words' index.
    void flushWords(const LibraryFilter& filter);
    sqlite3_stmt* statement(int which);

    std::string m_path;
    std::recursive_mutex m_mutex;
    sqlite3* m_db = nullptr;
    LibraryState m_state = LibraryState::Failed;
    std::vector<sqlite3_stmt*> m_statements;
    std::optional<std::string> m_notice;
    bool m_toldWriteFailed = false;
};

// A run's way into the library: the run's row is made now, and the hook hands each page to the store. afterPage
// hears whether the page was kept. Empty when the store cannot keep anything (then no page is kept).
using PageKeeper = std::function<void(const std::vector<ProductRecord>&)>;
PageKeeper KeepRunInLibrary(const std::shared_ptr<ProductLibrary>& library, int source,
                            const SearchConditions& conditions, std::function<void(bool kept)> afterPage = {});

// Money and rates as the store keeps them: "39.9" gives 3990 (scale 100); a blank text gives nothing.
std::optional<int64_t> ScaledNumber(std::string_view text, int scale = 100);
// Back to text: 3990 gives "39.9", 3900 gives "39".
std::string ScaledText(std::optional<int64_t> value, int scale = 100);
// A date "2027-01-28…" as days since the epoch; nothing when the text does not begin with one.
std::optional<int64_t> DayNumber(std::string_view text);
std::string DayText(int64_t day);
// "↓12%": the list's mark of a fall (UTF-8).
std::string DropMark(int percent);

// What the history chart draws: a point per observation of price, price after coupon and commission (yuan).
struct HistoryPoint {
    int64_t seen = 0;
    double price = 0, paid = 0, commission = 0;
    bool hasPrice = false, hasCommission = false;
};
std::vector<HistoryPoint> HistorySeries(const std::vector<LibraryObservation>& observations);

// Texts of the library (UTF-8).
inline constexpr const char* kLibraryNewerMessage =
    "商品库文件来自更新版本的程序，本程序不会使用也不会改动它；采集照常进行，但商品不会存入商品库。";
inline constexpr const char* kLibraryBrokenMessage = "商品库文件已损坏，已移到 %1 保存，并新建了商品库。";
inline constexpr const char* kLibraryWriteFailedMessage =
    "商品库无法写入（磁盘可能已满），采集照常进行，但商品未能存入商品库。";
inline constexpr const char* kLibraryOpenFailedMessage = "商品库无法打开，采集照常进行，但商品不会存入商品库。";

} // namespace tk
