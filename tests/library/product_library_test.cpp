// The product library's store: change-only observations, filters and order, favourites, prune, and the care of
// the file (a newer program's file, a corrupt one, a full disk, a crash).
#include "library/product_library.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tk {
namespace {

// Tests ProductLibrary, a SQLite-backed store of products seen by collection runs: each run is
// opened with beginRun at a given time and fed pages with keepPage, and product, history, search
// and count read back what was kept. The Library fixture gives each test a fresh temporary folder
// and a Run helper doing one begin-and-keep; times are kMonday plus whole multiples of kDay
// seconds, so seen times and their order are known. Other tests open the file directly with
// sqlite3 to change its version or tables, write garbage files, use a path that cannot be made,
// cap its pages, or fork a child that exits without closing, then check state, notices and the
// file. PagesSource and StopAfter drive CollectProducts to a stop after two pages.
constexpr int64_t kDay = 86400;
constexpr int64_t kMonday = 1'800'000'000; // some day in 2027

// Fills every column with fixed values so a test changes only the field it checks; title and nick
// go through Gbk. The coupon price is derived from the price and the fixed coupon 5, so price 55
// gives 50.
ProductRecord Product(const std::string& id, const std::string& title = "夏季新款纯棉T恤", const std::string& price = "39.9") {
    ProductRecord r;
    r[ColTitle] = Gbk(title);
    r[ColPrice] = price;
    r[ColRate] = "20.5";
    r[ColCommission] = "8.18";
    r[ColPromotion] = "120";
    r[ColSales] = "3400";
    r[ColNick] = Gbk("优衣服饰");
    r[ColItemId] = id;
    r[ColLink] = "http://item.taobao.com/item.htm?id=" + id;
    r[ColCoupon] = "5";
    r[ColCouponPrice] = CouponPrice(price, "5");
    r[ColCouponLeft] = "300";
    r[ColCouponEnd] = "2099-01-28";
    return r;
}

class Library : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The file lives in the fixture's temporary folder, so each test starts without it and it goes
    // away with the folder.
    std::string path() const { return QDir(dir.path()).filePath(QStringLiteral("library.db")).toStdString(); }

    // One run at the given time keeping the rows as one page.
    static void Run(ProductLibrary& lib, int64_t when, const std::vector<ProductRecord>& rows, int source = SourceWeb,
                    bool tmallOnly = false) {
        SearchConditions c;
        c.tmallOnly = tmallOnly;
        // A failed ASSERT here returns from the helper only, but gtest still marks the test
        // failed.
        const std::optional<LibraryRun> run = lib.beginRun(source, c, when);
        ASSERT_TRUE(run);
        ASSERT_TRUE(lib.keepPage(*run, rows));
    }
};

// Each case makes a second run a day later with one change; observations is the history length, so
// 1 means the second run wrote none and 2 means it did. Title, link and coupons left do not count,
// and "39.90" equals "39.9" because both scale to 3990.
TEST_F(Library, AnObservationIsWrittenOnlyWhenAValueChanged) {
    struct Case {
        const char* name;
        std::function<void(ProductRecord&)> change;
        size_t observations;
    };
    const Case cases[] = {
        {"same values", [](ProductRecord&) {}, 1},
        {"title and link only", [](ProductRecord& r) { r[ColTitle] = Gbk("新标题"); r[ColLink] = "http://x"; }, 1},
        {"coupons left only", [](ProductRecord& r) { r[ColCouponLeft] = "12"; }, 1},
        {"the same price written otherwise", [](ProductRecord& r) { r[ColPrice] = "39.90"; }, 1},
        {"price", [](ProductRecord& r) { r[ColPrice] = "35"; r[ColCouponPrice] = CouponPrice("35", "5"); }, 2},
        {"coupon amount", [](ProductRecord& r) { r[ColCoupon] = "10"; }, 2},
        {"coupon gone", [](ProductRecord& r) { r[ColCoupon] = ""; r[ColCouponPrice] = ""; r[ColCouponEnd] = ""; }, 2},
        {"coupon end", [](ProductRecord& r) { r[ColCouponEnd] = "2099-02-28"; }, 2},
        {"price after coupon", [](ProductRecord& r) { r[ColCouponPrice] = "30.00"; }, 2},
        {"commission rate", [](ProductRecord& r) { r[ColRate] = "21"; }, 2},
        {"commission", [](ProductRecord& r) { r[ColCommission] = "9"; }, 2},
        {"monthly sales", [](ProductRecord& r) { r[ColSales] = "3401"; }, 2},
        {"promotion count", [](ProductRecord& r) { r[ColPromotion] = "121"; }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file per case keeps counts to this case's two runs; the previous case's
        // library was destroyed at the end of its loop body.
        QFile::remove(QString::fromStdString(path()));
        ProductLibrary lib(path());
        ASSERT_TRUE(lib.ready());
        ProductRecord row = Product("1001");
        Run(lib, kMonday, {row});
        c.change(row);
        Run(lib, kMonday + kDay, {row});
        EXPECT_EQ(lib.history("1001").size(), c.observations);
        const std::optional<LibraryProduct> p = lib.product("1001");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->lastSeen, kMonday + kDay);
        EXPECT_EQ(p->firstSeen, kMonday);
        // The record shows the new title even in cases that wrote no new observation.
        EXPECT_EQ(p->record[ColTitle], row[ColTitle]) << "the list shows the latest title";
    }
}

// The API row has no coupon and a coupon price equal to the price, the web rows leave the coupon
// price empty; the test expects both to count as the same values, so history stays at one row.
TEST_F(Library, AProductSeenFromBothSourcesIsOneProduct) {
    ProductLibrary lib(path());
    ProductRecord fromApi = Product("2002");
    fromApi.extras[ExtraTmall] = "1";
    fromApi.extras[ExtraShopTitle] = Gbk("优衣旗舰店");
    fromApi[ColCoupon] = fromApi[ColCouponEnd] = "";
    fromApi[ColCouponPrice] = "39.90"; // the platform's final price, which without a coupon is the price
    ProductRecord fromWeb = Product("2002");
    fromWeb[ColCoupon] = fromWeb[ColCouponEnd] = fromWeb[ColCouponPrice] = "";
    Run(lib, kMonday, {fromWeb});
    Run(lib, kMonday + kDay, {fromApi}, SourceOpenApi);
    Run(lib, kMonday + 2 * kDay, {fromWeb});
    const std::optional<LibraryProduct> p = lib.product("2002");
    ASSERT_TRUE(p);
    // sources gathers every source that kept the product; tmall and the shop title from the API
    // run survive the later web run that lacks them.
    EXPECT_EQ(p->sources, SourceWeb | SourceOpenApi);
    EXPECT_EQ(p->tmall, true);
    EXPECT_EQ(p->record.extras[ExtraShopTitle], Gbk("优衣旗舰店"));
    EXPECT_EQ(lib.history("2002").size(), 1u) << "the same values from the other source are no new observation";
    EXPECT_EQ(lib.count({}), 1);
}

TEST_F(Library, TmallComesFromTheSourceOrTheRunsCondition) {
    ProductLibrary lib(path());
    Run(lib, kMonday, {Product("1")});
    Run(lib, kMonday, {Product("2")}, SourceWeb, true);
    ProductRecord notTmall = Product("3");
    notTmall.extras[ExtraTmall] = "0";
    Run(lib, kMonday, {notTmall}, SourceOpenApi);
    // tmall is optional: unknown when neither the run's tmallOnly condition nor ExtraTmall tells,
    // true from a tmallOnly run, false from ExtraTmall "0".
    EXPECT_EQ(lib.product("1")->tmall, std::nullopt);
    EXPECT_EQ(lib.product("2")->tmall, true);
    EXPECT_EQ(lib.product("3")->tmall, false);
    // A later run that cannot tell keeps what was known.
    Run(lib, kMonday + kDay, {Product("2")});
    EXPECT_EQ(lib.product("2")->tmall, true);
}

TEST_F(Library, AFallOfThePriceAfterCouponIsMarkedUntilItChangesAgain) {
    ProductLibrary lib(path());
    Run(lib, kMonday, {Product("7", "T恤", "55")}); // 50 after the coupon
    EXPECT_EQ(lib.product("7")->dropPercent, 0);
    // dropPercent compares the price after coupon with the observation before: 50 to 44 is (50 -
    // 44) / 50 = 12 %.
    Run(lib, kMonday + kDay, {Product("7", "T恤", "49")}); // 44: 12 % less
    EXPECT_EQ(lib.product("7")->dropPercent, 12);
    Run(lib, kMonday + 2 * kDay, {Product("7", "T恤", "49")});
    EXPECT_EQ(lib.product("7")->dropPercent, 12) << "no new observation: still fell since the one before";
    // 60 gives 55 after the coupon, above 44, so the new observation shows no drop.
    Run(lib, kMonday + 3 * kDay, {Product("7", "T恤", "60")});
    EXPECT_EQ(lib.product("7")->dropPercent, 0);
    EXPECT_EQ(DropMark(12), "↓12%");
    EXPECT_EQ(DropMark(0), "");
}

TEST_F(Library, TheHistoryAndTheChartsDataFollowTheObservations) {
    ProductLibrary lib(path());
    Run(lib, kMonday, {Product("9", "T恤", "55")});
    ProductRecord noCoupon = Product("9", "T恤", "49");
    noCoupon[ColCoupon] = noCoupon[ColCouponPrice] = noCoupon[ColCouponEnd] = "";
    Run(lib, kMonday + kDay, {noCoupon});
    ProductRecord noCommission = Product("9", "T恤", "45");
    noCommission[ColCommission] = "";
    Run(lib, kMonday + 2 * kDay, {noCommission});
    const std::vector<LibraryObservation> history = lib.history("9");
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].seen, kMonday);
    EXPECT_LT(history[0].run, history[1].run);
    // couponEndDay is a day number counted from 1970-01-01, as DayNumber("1970-01-02") is 1 below,
    // and DayText turns it back into the date.
    EXPECT_EQ(history[0].couponEndDay, DayNumber("2099-01-28"));
    EXPECT_EQ(DayText(*history[0].couponEndDay), "2099-01-28");
    const std::vector<HistoryPoint> points = HistorySeries(history);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].price, 55);
    // paid is the price less the coupon: 55 - 5 = 50.
    EXPECT_DOUBLE_EQ(points[0].paid, 50);
    EXPECT_DOUBLE_EQ(points[0].commission, 8.18);
    EXPECT_DOUBLE_EQ(points[1].paid, 49) << "without a coupon the buyer pays the price";
    // An empty commission is flagged by hasCommission rather than plotted as zero.
    EXPECT_FALSE(points[2].hasCommission);
    EXPECT_TRUE(points[2].hasPrice);
}

TEST_F(Library, HistoryFollowsTheRunsTimesNotTheOrderTheyWereWritten) {
    ProductLibrary lib(path());
    Run(lib, kMonday + kDay, {Product("5", "T恤", "20")});
    // Written second but with the earlier time, so history must sort by run time.
    Run(lib, kMonday, {Product("5", "T恤", "30")}); // a run of another program, begun earlier, written later
    const std::vector<LibraryObservation> history = lib.history("5");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].seen, kMonday);
    // Prices are stored scaled by 100: "30" is 3000.
    EXPECT_EQ(history[0].price, 3000);
    EXPECT_EQ(lib.product("5")->lastSeen, kMonday + kDay) << "last seen never goes back";
}

TEST_F(Library, FiltersAndOrder) {
    ProductLibrary lib(path());
    auto with = [](const std::string& id, const std::string& title, const std::string& price, const std::string& rate,
                   const std::string& sales, const std::string& couponEnd) {
        ProductRecord r = Product(id, title, price);
        r[ColRate] = rate;
        r[ColSales] = sales;
        r[ColCouponEnd] = couponEnd;
        if (couponEnd.empty()) r[ColCoupon] = r[ColCouponPrice] = "";
        return r;
    };
    // Runs on consecutive days give last-seen order 15, 14, 13, 12, 11; 13's coupon ended in 2001,
    // so only 14 and 12 have a coupon still valid.
    Run(lib, kMonday, {with("11", "纯棉短袖T恤", "19.9", "30", "500", "")});
    Run(lib, kMonday + kDay, {with("12", "加厚羽绒服", "299", "10", "90", "2099-12-31"),
                              with("13", "保温杯 100%真空", "45", "25", "12000", "2001-01-01")});
    Run(lib, kMonday + 2 * kDay, {with("14", "韩版连衣裙", "89", "45.5", "7000", "2099-12-31")}, SourceWeb, true);
    lib.setFavourite("12", true);
    ProductRecord shop = with("15", "帆布鞋", "59", "15", "300", "");
    shop[ColNick] = Gbk("短袖工厂店");
    Run(lib, kMonday + 3 * kDay, {shop});

    struct Case {
        const char* name;
        std::function<void(LibraryFilter&)> set;
        LibraryOrder order;
        std::vector<std::string> ids;
    };
    // Prices are 11: 19.9, 12: 299, 13: 45, 14: 89, 15: 59, so the range 40 to 89 gives 13, 14 and
    // 15 and keeps 89, the bound itself. Rate 20 and sales 1000 leave 13 (25, 12000) and 14 (45.5,
    // 7000); 11 has rate 30 but only 500 sales.
    const Case cases[] = {
        {"all, the last seen first", [](LibraryFilter&) {}, {}, {"15", "14", "13", "12", "11"}},
        {"a Chinese word in a title or the shop", [](LibraryFilter& f) { f.words = Gbk("短袖"); }, {}, {"15", "11"}},
        {"two words, both must match", [](LibraryFilter& f) { f.words = Gbk("短袖 纯棉"); }, {}, {"11"}},
        {"three characters and more", [](LibraryFilter& f) { f.words = Gbk("羽绒服"); }, {}, {"12"}},
        {"three characters of a shop", [](LibraryFilter& f) { f.words = Gbk("工厂店"); }, {}, {"15"}},
        {"latin letters in any case", [](LibraryFilter& f) { f.words = Gbk("t恤"); }, {}, {"11"}},
        {"a quote is a character", [](LibraryFilter& f) { f.words = "\"abc"; }, {}, {}},
        {"a percent sign is a character", [](LibraryFilter& f) { f.words = "100%"; }, {}, {"13"}},
        {"price range", [](LibraryFilter& f) { f.priceFrom = 40; f.priceTo = 89; }, {}, {"15", "14", "13"}},
        {"rate and sales", [](LibraryFilter& f) { f.minRate = 20; f.minSales = 1000; }, {}, {"14", "13"}},
        {"Tmall", [](LibraryFilter& f) { f.tmallOnly = true; }, {}, {"14"}},
        {"coupon still valid", [](LibraryFilter& f) { f.couponValid = true; }, {}, {"14", "12"}},
        {"seen since", [](LibraryFilter& f) { f.seenSince = kMonday + 2 * kDay; }, {}, {"15", "14"}},
        {"favourites", [](LibraryFilter& f) { f.favouritesOnly = true; }, {}, {"12"}},
        {"by price, cheapest first", [](LibraryFilter&) {}, {ColPrice, true}, {"11", "13", "15", "14", "12"}},
        {"by rate, highest first", [](LibraryFilter&) {}, {ColRate, false}, {"14", "11", "13", "15", "12"}},
        {"by sales", [](LibraryFilter&) {}, {ColSales, false}, {"13", "14", "11", "15", "12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFilter f;
        c.set(f);
        std::vector<std::string> ids;
        for (const LibraryProduct& p : lib.search(f, c.order, 100)) ids.push_back(p.record[ColItemId]);
        EXPECT_EQ(ids, c.ids);
        // count must agree with search for the same filter.
        EXPECT_EQ(lib.count(f), static_cast<int64_t>(c.ids.size()));
    }
    // Paging through a result.
    const std::vector<LibraryProduct> second = lib.search({}, {}, 2, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].record[ColItemId], "13");
}

TEST_F(Library, FavouritesAreKeptAndPruneRemovesWhatWasNotSeen) {
    ProductLibrary lib(path());
    Run(lib, kMonday, {Product("1"), Product("2"), Product("3")});
    Run(lib, kMonday + 10 * kDay, {Product("3", "T恤", "30")});
    EXPECT_TRUE(lib.setFavourite("2", true));
    EXPECT_FALSE(lib.setFavourite("404", true)) << "no such product";
    EXPECT_TRUE(lib.product("2")->favourite);
    // Products 1 and 2 were last seen before the cutoff of kMonday plus five days, 3 after it;
    // favourite 2 is spared, so only 1 is counted and pruned, history included.
    EXPECT_EQ(lib.countSeenBefore(kMonday + 5 * kDay), 1) << "the favourite is not counted";
    EXPECT_EQ(lib.pruneSeenBefore(kMonday + 5 * kDay), 1);
    EXPECT_FALSE(lib.product("1"));
    EXPECT_TRUE(lib.history("1").empty());
    EXPECT_TRUE(lib.product("2"));
    // Product 3 changed price from 39.9 to 30, so it holds two observations that the prune leaves
    // alone.
    EXPECT_EQ(lib.history("3").size(), 2u);
    EXPECT_TRUE(lib.setFavourite("2", false));
    // Once 2 is no longer a favourite the same prune removes it, leaving only 3.
    EXPECT_EQ(lib.pruneSeenBefore(kMonday + 5 * kDay), 1);
    EXPECT_EQ(lib.count({}), 1);
}

TEST_F(Library, TheSchemaIsVersionedAndANewerFileIsNeverWritten) {
    { ProductLibrary lib(path()); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // Opening once makes the file at schema version 2.
    EXPECT_EQ(sqlite3_column_int(st, 0), 2);
    sqlite3_finalize(st);
    // DELETE journal mode puts this change in the main file with no -wal left beside it, so the
    // byte comparison below covers everything; version 99 makes the file look newer than the
    // program.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QFile file(QString::fromStdString(path()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    ProductLibrary lib(path());
    // A newer file is neither read nor written: beginRun and keepPage fail, search is empty, and
    // the notice is given once, then nullopt.
    EXPECT_EQ(lib.state(), LibraryState::Newer);
    EXPECT_EQ(lib.takeNotice(), Gbk(kLibraryNewerMessage));
    EXPECT_EQ(lib.takeNotice(), std::nullopt) << "said once";
    EXPECT_FALSE(lib.beginRun(SourceWeb, {}, kMonday));
    EXPECT_FALSE(lib.keepPage(LibraryRun{1, kMonday}, {Product("1")}));
    EXPECT_TRUE(lib.search({}, {}, 10).empty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "not a byte changed";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path() + "-wal")));
}

TEST_F(Library, AFileOfTheFirstSchemaIsMigratedAndItsTitlesIndexed) {
    {
        ProductLibrary lib(path());
        Run(lib, kMonday, {Product("61", "加厚羽绒服"), Product("62", "纯棉短袖")});
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // Dropping the word table and its three triggers and setting version 1 leaves a file like the
    // first schema; reopening must rebuild the index from the titles already stored.
    ASSERT_EQ(sqlite3_exec(db,
                           "DROP TRIGGER product_words_insert; DROP TRIGGER product_words_delete; "
                           "DROP TRIGGER product_words_update; DROP TABLE product_words; PRAGMA user_version = 1",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    ProductLibrary lib(path());
    ASSERT_TRUE(lib.ready());
    LibraryFilter f;
    f.words = Gbk("羽绒服");
    ASSERT_EQ(lib.count(f), 1);
    EXPECT_EQ(lib.search(f, {}, 10)[0].record[ColItemId], "61");
    // The triggers keep the index: a changed title is found by its new words only.
    Run(lib, kMonday + kDay, {Product("61", "轻薄羽绒马甲")});
    EXPECT_EQ(lib.count(f), 0);
    f.words = Gbk("羽绒马甲");
    EXPECT_EQ(lib.count(f), 1);
    // 61 was last seen a day after kMonday and 62 on kMonday, both before the cutoff, so two are
    // pruned.
    EXPECT_EQ(lib.pruneSeenBefore(kMonday + 2 * kDay), 2);
    EXPECT_EQ(lib.count(f), 0) << "pruned products leave the index";
}

TEST_F(Library, ACorruptFileIsMovedAsideWithItsWalAndShm) {
    for (const char* tail : {"", "-wal", "-shm"}) {
        QFile f(QString::fromStdString(path() + tail));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' are no SQLite file, so opening must treat the library as corrupt, set
        // the three files aside and start a new one.
        f.write(QByteArray(8192, 'x'));
    }
    ProductLibrary lib(path());
    ASSERT_TRUE(lib.ready());
    const std::optional<std::string> notice = lib.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_NE(FromGbk(*notice).indexOf(QStringLiteral("library.db.broken-")), -1) << GbkToUtf8(*notice);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("library.db.broken-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 3) << aside.join(QLatin1Char(' ')).toStdString();
    // Names sort with the main file first and -shm before -wal, since all share the broken-
    // prefix.
    EXPECT_TRUE(aside[1].endsWith(QStringLiteral("-shm")));
    EXPECT_TRUE(aside[2].endsWith(QStringLiteral("-wal")));
    QFile moved(QDir(dir.path()).filePath(aside[0]));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray(8192, 'x')) << "the broken file is kept as it was";
    Run(lib, kMonday, {Product("1")});
    EXPECT_EQ(lib.count({}), 1);
}

TEST_F(Library, AFileThatCannotBeMadeLeavesTheRunWithoutALibrary) {
    // No folder can be made under /proc, so opening fails: state Failed, a notice, and every call
    // refuses or returns nothing.
    ProductLibrary lib("/proc/no-such-folder/library.db");
    EXPECT_EQ(lib.state(), LibraryState::Failed);
    EXPECT_EQ(lib.takeNotice(), Gbk(kLibraryOpenFailedMessage));
    EXPECT_FALSE(lib.beginRun(SourceWeb, {}, kMonday));
    EXPECT_FALSE(lib.keepPage(LibraryRun{1, kMonday}, {Product("1")}));
    EXPECT_EQ(lib.count({}), 0);
    auto shared = std::make_shared<ProductLibrary>("/proc/no-such-folder/library.db");
    EXPECT_FALSE(KeepRunInLibrary(shared, SourceWeb, {})) << "no hook: the run's rows count as not kept";
}

TEST_F(Library, AFullDiskFailsThePageAndIsSaidOnce) {
    ProductLibrary lib(path());
    const std::optional<LibraryRun> run = lib.beginRun(SourceWeb, {}, kMonday);
    ASSERT_TRUE(run);
    // Capping the file at one page leaves no room for 200 records, so the write fails as on a full
    // disk.
    lib.limitPagesForTest(1);
    std::vector<ProductRecord> page;
    for (int i = 0; i < 200; ++i) page.push_back(Product(std::to_string(1000 + i)));
    EXPECT_FALSE(lib.keepPage(*run, page));
    EXPECT_EQ(lib.takeNotice(), Gbk(kLibraryWriteFailedMessage));
    EXPECT_FALSE(lib.keepPage(*run, page));
    EXPECT_EQ(lib.takeNotice(), std::nullopt) << "said once";
    // The failed page left no row, so a page is written whole or not at all; raising the cap lets
    // the same run keep it.
    EXPECT_EQ(lib.count({}), 0) << "the failed page left nothing half written";
    lib.limitPagesForTest(1'000'000);
    EXPECT_TRUE(lib.keepPage(*run, page)) << "room again: the next page is kept";
}

TEST_F(Library, APageWrittenSurvivesAProcessThatDiesWithoutClosing) {
    // The child writes one page and leaves by _exit, which skips destructors; the parent then
    // finds both rows, so keepPage has made them durable before returning.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Allocated with new and never deleted, so no destructor closes it.
        auto* lib = new ProductLibrary(path()); // never closed
        SearchConditions c;
        const std::optional<LibraryRun> run = lib->beginRun(SourceWeb, c, kMonday);
        const bool kept = run && lib->keepPage(*run, {Product("31"), Product("32")});
        _exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ProductLibrary lib(path());
    EXPECT_EQ(lib.count({}), 2);
}

// A run that ends after two of its pages (the window closed): what was read is in the library.
class PagesSource : public SearchSource {
public:
    // Ids page * 1000 + i keep every page's 50 rows distinct; asked and received are both 50.
    PageOutcome readPage(int page, PageContext& context) override {
        for (int i = 0; i < 50; ++i) {
            ProductRecord r = Product(std::to_string(page * 1000 + i));
            context.take(r);
        }
        PageOutcome o;
        o.asked = 50;
        o.received = 50;
        return o;
    }
};
// Counts pages in pageDone and asks to stop once pages reaches stopAfter; rows counts products
// added.
struct StopAfter : ProductSink {
    int rows = 0, pages = 0, stopAfter;
    explicit StopAfter(int n) : stopAfter(n) {}
    void clear() override {}
    int rowCount() const override { return rows; }
    void addProduct(const ProductRecord&) override { ++rows; }
    void pageDone(int, int, int) override { ++pages; }
    bool stopRequested() override { return pages >= stopAfter; }
};

// lastPage allows ten pages, but the sink stops after two, so 2 × 50 = 100 products reach the
// library through keepPage; pause does nothing so no time is spent waiting.
TEST_F(Library, ARunEndedMidwayKeepsThePagesItRead) {
    ProductLibrary lib(path());
    CollectRequest request;
    request.conditions.lastPage = "10";
    request.source = std::make_shared<PagesSource>();
    request.pause = [](int) {};
    const std::optional<LibraryRun> run = lib.beginRun(SourceWeb, request.conditions, kMonday);
    ASSERT_TRUE(run);
    request.keepPage = [&](const std::vector<ProductRecord>& rows) { lib.keepPage(*run, rows); };
    StopAfter sink(2);
    JsonDocument doc;
    const CollectOutcome outcome = CollectProducts(request, sink, doc);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(lib.count({}), 100);
}

// ScaledNumber trims spaces and scales by 100 unless a scale is given, so "39.9" and " 39.90" both
// give 3990; blank text gives nullopt. ScaledText drops trailing zeros: 3900 is "39". DayNumber
// ignores a time after the date and gives nullopt for text that is no date.
TEST(LibraryNumbers, ScaledTextsRoundTrip) {
    EXPECT_EQ(ScaledNumber("39.9"), 3990);
    EXPECT_EQ(ScaledNumber(" 39.90"), 3990);
    EXPECT_EQ(ScaledNumber(""), std::nullopt);
    EXPECT_EQ(ScaledNumber("  "), std::nullopt);
    EXPECT_EQ(ScaledNumber("1200", 1), 1200);
    EXPECT_EQ(ScaledText(3990), "39.9");
    EXPECT_EQ(ScaledText(3900), "39");
    EXPECT_EQ(ScaledText(std::nullopt), "");
    EXPECT_EQ(DayNumber("1970-01-02"), 1);
    EXPECT_EQ(DayNumber("2027-01-28 23:59:59"), DayNumber("2027-01-28"));
    EXPECT_EQ(DayNumber("soon"), std::nullopt);
}

} // namespace
} // namespace tk
