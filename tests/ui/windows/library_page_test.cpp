// The 商品库 tab over a library built in the test: the page button, filters, the order of the whole library,
// the favourites' star, a product's history with its fall mark, 清理, the export of what the filter finds, a
// newer program's file, and a run of the collector filling the library.
#include "ui/windows/main_window_support.h"
#include "support/wait.h"
#include "ui/history_chart.h"
#include "ui/picture_actions.h"

#include "text/numbers.h"

#include <QFile>
#include <QHeaderView>
#include <QTest>

#include <sqlite3.h>

using namespace tk;
using namespace tk::test;

namespace {

// Turns a UTF-8 literal into a QString.
QString U8(const char* s) { return QString::fromUtf8(s); }

// Builds one product row: price with one decimal, rate with two, commission price × rate / 100
// (48.4 at 20 gives 9.68), and title and shop nick in GBK.
ProductRecord Row(int id, const std::string& title, double price, double rate, int sales) {
    ProductRecord r;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", price);
    r[ColTitle] = Gbk(title);
    r[ColPrice] = text;
    std::snprintf(text, sizeof text, "%.2f", rate);
    r[ColRate] = text;
    r[ColCommission] = FormatReal(price * rate / 100);
    r[ColSales] = std::to_string(sales);
    r[ColPromotion] = "10";
    r[ColNick] = Gbk("品质生活馆");
    r[ColItemId] = std::to_string(id);
    r[ColLink] = "http://item.taobao.com/item.htm?id=" + std::to_string(id);
    return r;
}

struct LibraryTab : MainWindowSuite {
    static constexpr int64_t kDay = 86400;
    const int64_t now = QDateTime::currentSecsSinceEpoch();

    // Removes the library file and its -wal and -shm companions, so each test starts without a
    // library.
    void SetUp() override {
        QFile::remove(QString::fromStdString(ProductLibrary::DefaultPath()));
        QFile::remove(QString::fromStdString(ProductLibrary::DefaultPath() + "-wal"));
        QFile::remove(QString::fromStdString(ProductLibrary::DefaultPath() + "-shm"));
    }

    // Keeps one page of rows as a run dated `when`; the observation times of the seed come from
    // these dates.
    static void Keep(ProductLibrary& lib, int64_t when, const std::vector<ProductRecord>& rows) {
        const std::optional<LibraryRun> run = lib.beginRun(SourceWeb, {}, when);
        ASSERT_TRUE(run);
        ASSERT_TRUE(lib.keepPage(*run, rows));
    }

    // 600 products seen ten days ago, cheaper the higher their id; then 3 products seen today.
    void seed() {
        // Ids 10000..10599 cost 100 + (600 - i) × 0.5, from 400 for id 10000 down to 100.5 for id
        // 10599, with sales 100..699. Products 1, 2 and 3 are seen yesterday and today: 1 falls
        // from 55 to 48.4, 2 and 3 stay the same, which makes 603 products in all.
        ProductLibrary lib;
        std::vector<ProductRecord> old;
        for (int i = 0; i < 600; ++i) old.push_back(Row(10000 + i, "纯棉T恤" + std::to_string(i), 100 + (600 - i) * 0.5, 10, 100 + i));
        Keep(lib, now - 10 * kDay, old);
        Keep(lib, now - kDay, {Row(1, "夏季连衣裙", 55, 20, 9000), Row(2, "保温杯", 30, 35.5, 400), Row(3, "羽绒服", 299, 5, 50)});
        Keep(lib, now, {Row(1, "夏季连衣裙", 48.4, 20, 9000), Row(2, "保温杯", 30, 35.5, 400), Row(3, "羽绒服", 299, 5, 50)});
    }

    // A main window without its start-up (heartbeat, pictures, log-in probe): nothing of it runs on a worker
    // that could still be resolving a host name when the test process ends.
    AppState app;
    // The window is built with `new` and handed back by reference; the test does not delete it.
    MainWindow& openWindow() {
        PointAt(app, s_gateway->baseUrl(), searchHost());
        auto* w = new MainWindow(app);
        w->show();
        return *w;
    }

    // Reads the item ids of at most `first` rows, never past the rows already fetched.
    std::vector<std::string> ids(MainWindow& w, int first = 5) {
        std::vector<std::string> out;
        for (int row = 0; row < std::min(first, w.library->products()->count()); ++row)
            out.emplace_back(w.library->products()->cell(row, ColItemId));
        return out;
    }
};

TEST_F(LibraryTab, TheThirdButtonShowsTheLibraryNewestFirst) {
    seed();
    MainWindow& w = openWindow();
    QTest::mouseClick(w.超级按钮_商品库, Qt::LeftButton);
    // The third button shows page 2 and alone is marked selected; clicking 淘客采集 clears its mark
    // again.
    EXPECT_EQ(w.选择夹_功能->currentPage(), 2);
    EXPECT_TRUE(w.超级按钮_商品库->isSelected());
    EXPECT_FALSE(w.超级按钮_个人中心->isSelected());
    EXPECT_FALSE(w.超级按钮_淘客采集->isSelected());
    EXPECT_EQ(w.超级按钮_商品库->text(), U8("商品库"));
    EXPECT_EQ(w.超级按钮_商品库->geometry(), QRect(300, 85, 150, 35));
    QTest::mouseClick(w.超级按钮_淘客采集, Qt::LeftButton);
    EXPECT_FALSE(w.超级按钮_商品库->isSelected());
    QTest::mouseClick(w.超级按钮_商品库, Qt::LeftButton);

    // matching() counts every product the filter finds, while the list fetches 500 at first and
    // the rest only when scrolled to the bottom.
    TK_ASSERT_EVENTUALLY(w.library->matching() == 603, 2000);
    EXPECT_EQ(w.library->products()->count(), 500) << "a first chunk; the rest as the list scrolls";
    EXPECT_EQ(w.library->标签_商品数->text(), U8("共 603 个商品，已显示 500 个"));
    EXPECT_EQ(ids(w, 3), (std::vector<std::string>{"3", "2", "1"}));
    w.library->商品库列表框->scrollToBottom();
    TK_ASSERT_EVENTUALLY(w.library->products()->count() == 603, 2000);
    EXPECT_EQ(w.library->标签_商品数->text(), U8("共 603 个商品"));
}

// The library's list shows pictures as the collector's does: its own 显示图片 and 下载图片; its exports follow
// the collector's ticks, so the 导出列 menu keeps its one 导出图片.
TEST_F(LibraryTab, TheListHasTheCollectorsPictures) {
    seed();
    MainWindow& w = openWindow();
    QTest::mouseClick(w.超级按钮_商品库, Qt::LeftButton);
    PictureActions* pictures = w.library->pictures();
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(w.library->商品库列表框->pictureLoader(), pictures->loader());
    const QList<QAction*> entries = w.library->商品库菜单->actions();
    EXPECT_TRUE(entries.contains(pictures->显示图片));
    EXPECT_TRUE(entries.contains(pictures->下载图片));
    EXPECT_EQ(pictures->导出图片, nullptr);
    int exportPictureTicks = 0;
    for (QAction* a : w.collector->extras()->列菜单->actions()) exportPictureTicks += a->objectName() == "导出图片";
    EXPECT_EQ(exportPictureTicks, 1);
    EXPECT_FALSE(w.library->商品库列表框->showPictures());
    pictures->显示图片->trigger();
    EXPECT_TRUE(w.library->商品库列表框->showPictures());
    EXPECT_FALSE(w.library->商品库列表框->horizontalHeader()->isSectionHidden(kPictureColumn));
    // Switches the pictures off again, since the setting carries over to the process's later
    // windows.
    pictures->显示图片->trigger(); // the switch is remembered for the process's later windows
}

TEST_F(LibraryTab, FiltersAndAHeaderClickOrderTheWholeLibrary) {
    seed();
    MainWindow& w = openWindow();
    w.showLibrary();
    LibraryPage& p = *w.library;

    // 连衣 is in product 1's title only.
    p.编辑框_商品库关键词->setText(U8("连衣"));
    QTest::mouseClick(p.按钮_查询, Qt::LeftButton);
    EXPECT_EQ(ids(w), (std::vector<std::string>{"1"}));
    p.编辑框_商品库关键词->clear();
    // Price 30..60 with a rate of at least 20 keeps product 1 (48.4, 20) and product 2 (30, 35.5);
    // every old product costs 100.5 or more, and product 3 costs 299.
    p.编辑框_最低价->setText("30");
    p.编辑框_最高价->setText("60");
    p.编辑框_最低佣金比例->setText("20");
    QTest::mouseClick(p.按钮_查询, Qt::LeftButton);
    EXPECT_EQ(ids(w), (std::vector<std::string>{"2", "1"}));
    TK_ASSERT_EVENTUALLY(p.标签_商品数->text() == U8("共 2 个商品"), 2000);
    for (EditBox* box : {p.编辑框_最低价, p.编辑框_最高价, p.编辑框_最低佣金比例}) box->clear();
    p.选择框_出现日期->setChecked(true);
    // Seen within the last 3 days leaves the 3 new products; the old ones were seen 10 days ago.
    p.日期框_出现日期->setDate(QDate::currentDate().addDays(-3));
    QTest::mouseClick(p.按钮_查询, Qt::LeftButton);
    TK_ASSERT_EVENTUALLY(p.matching() == 3, 2000);
    p.选择框_出现日期->setChecked(false);
    QTest::mouseClick(p.按钮_查询, Qt::LeftButton);

    // By price, cheapest first: the cheapest is among the products the first chunk did not hold.
    QHeaderView* header = p.商品库列表框->horizontalHeader();
    // Sorting reorders the whole library, not only the fetched rows: ascending price puts 2 (30)
    // then 1 (48.4) first, descending sales puts 1 (9000) first, and descending price puts 10000
    // (400) then 10001 (399.5) first.
    header->setSortIndicator(ColPrice, Qt::AscendingOrder);
    EXPECT_EQ(ids(w, 2), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(header->sortIndicatorSection(), ColPrice);
    header->setSortIndicator(ColSales, Qt::DescendingOrder);
    EXPECT_EQ(ids(w, 1), (std::vector<std::string>{"1"}));
    header->setSortIndicator(ColPrice, Qt::DescendingOrder);
    EXPECT_EQ(ids(w, 2), (std::vector<std::string>{"10000", "10001"}));
    // The number column counts in the shown order, so the first row reads "1" after a re-sort.
    EXPECT_EQ(w.library->products()->cell(0, ColNumber), "1");
    // The picture column orders nothing: a click on it leaves the order and its arrow as they were.
    header->setSortIndicator(kPictureColumn, Qt::AscendingOrder);
    EXPECT_EQ(ids(w, 2), (std::vector<std::string>{"10000", "10001"}));
    EXPECT_EQ(header->sortIndicatorSection(), ColPrice);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(LibraryTab, TheStarKeepsAFavouriteAndItsFilterShowsThem) {
    seed();
    MainWindow& w = openWindow();
    w.showLibrary();
    LibraryPage& p = *w.library;
    ProductListModel& list = *p.products();
    // The number cell shows an empty star ☆ before the row number; a click on it toggles the
    // favourite in the store and fills the star ★.
    EXPECT_EQ(list.data(list.index(1, ColNumber)).toString(), U8("☆ 2"));
    const QRect star = p.商品库列表框->visualRect(list.index(1, ColNumber));
    QTest::mouseClick(p.商品库列表框->viewport(), Qt::LeftButton, {}, star.center());
    EXPECT_EQ(list.data(list.index(1, ColNumber)).toString(), U8("★ 2"));
    EXPECT_TRUE(p.store().product("2")->favourite);
    p.选择框_只看选品库->setChecked(true);
    QTest::mouseClick(p.按钮_查询, Qt::LeftButton);
    EXPECT_EQ(ids(w), (std::vector<std::string>{"2"}));
    const QRect first = p.商品库列表框->visualRect(list.index(0, ColNumber));
    // With only favourites shown, product 2 is row 0, and clicking its star again clears the
    // favourite.
    QTest::mouseClick(p.商品库列表框->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(p.store().product("2")->favourite);
}

TEST_F(LibraryTab, ASelectedProductShowsItsHistoryAndAFallIsMarked) {
    seed();
    MainWindow& w = openWindow();
    w.showLibrary();
    LibraryPage& p = *w.library;
    ProductListModel& list = *p.products();
    ASSERT_EQ(list.cell(2, ColItemId), "1");
    // Product 1 fell from 55 to 48.4: (55 - 48.4) / 55 = 12%, shown with a ↓ in red, while product
    // 2's unchanged 30 gets no mark.
    EXPECT_EQ(list.data(list.index(2, ColPrice)).toString(), U8("48.4 ↓12%"));
    EXPECT_EQ(list.data(list.index(2, ColPrice), Qt::ForegroundRole).value<QColor>(), QColor(0xD9, 0x30, 0x25));
    EXPECT_EQ(list.data(list.index(1, ColPrice)).toString(), U8("30")) << "no fall, no mark";
    EXPECT_EQ(list.cell(2, ColPrice), "48.4") << "the mark is the list's look, not the product's price";
    EXPECT_TRUE(p.商品走势图->series().empty());

    p.商品库列表框->setCurrentIndex(list.index(2, ColTitle));
    // Selecting a row loads that product's history; product 1 has two points, the newest
    // commission being 48.4 × 20 / 100 = 9.68.
    const std::vector<HistoryPoint>& series = p.商品走势图->series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_DOUBLE_EQ(series[0].price, 55);
    EXPECT_DOUBLE_EQ(series[1].price, 48.4);
    EXPECT_DOUBLE_EQ(series[1].commission, 9.68);
    EXPECT_EQ(p.商品走势图->title(), U8("夏季连衣裙"));
    ASSERT_EQ(p.观察记录表->rowCount(), 2);
    EXPECT_EQ(p.观察记录表->item(0, 1)->text(), "48.4") << "the newest first";
    EXPECT_EQ(p.观察记录表->item(1, 1)->text(), "55");
    p.商品库列表框->setCurrentIndex(list.index(1, ColTitle));
    // Product 2 was kept yesterday and today with the same values, and both count as a single
    // observation.
    EXPECT_EQ(p.观察记录表->rowCount(), 1) << "the same values twice are one observation";
}

TEST_F(LibraryTab, PruneAsksWithTheCountFirst) {
    seed();
    MainWindow& w = openWindow();
    w.showLibrary();
    LibraryPage& p = *w.library;
    // With 5 days, the 600 products last seen 10 days ago are the ones to go.
    p.编辑框_清理天数->setValue(5);
    {
        ChoiceAnswers choice;
        // Answering 1 declines the question; the count of 603 shows nothing was removed.
        choice.push(1);
        p.prune();
        ASSERT_EQ(choice.asked().size(), 1u);
        EXPECT_NE(GbkToUtf8(choice.asked()[0].text).find("将从商品库删除 600 个超过 5 天未出现的商品"), std::string::npos);
        EXPECT_EQ(p.store().count({}), 603) << "取消 removes nothing";
    }
    {
        ChoiceAnswers choice;
        // Answering 0 confirms, after which only the 3 recent products match; a third prune finds
        // none and says so.
        choice.push(0);
        MessageRecorder rec;
        QTest::mouseClick(p.按钮_清理, Qt::LeftButton);
        EXPECT_EQ(rec.lastUtf8(), "已清理 600 个商品。");
        TK_ASSERT_EVENTUALLY(p.matching() == 3, 2000);
    }
    MessageRecorder rec;
    p.prune();
    EXPECT_EQ(rec.lastUtf8(), "没有 5 天内未出现过的商品需要清理。");
}

TEST_F(LibraryTab, ExportsWhatTheFilterFindsOrWhatIsSelected) {
    seed();
    MainWindow& w = openWindow();
    w.showLibrary();
    LibraryPage& p = *w.library;
    const QString all = QString::fromStdString(tempPath("library_all.csv"));
    {
        SaveFileAnswers dialog;
        dialog.push(all);
        MessageRecorder rec;
        QTest::mouseClick(p.按钮_导出, Qt::LeftButton);
        EXPECT_EQ(rec.lastUtf8(), "保存成功！");
    }
    QFile file(all);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The CSV export is read as UTF-8 and split on CRLF, so it holds one header line plus all 603
    // products, not just the 500 fetched.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 1 + 603) << "a header and every product the filter finds, not only the rows fetched";
    EXPECT_TRUE(lines[0].contains(U8("标题"))) << "the collector's ticks";
    file.close();

    const QString some = QString::fromStdString(tempPath("library_some.txt"));
    p.商品库列表框->selectRow(1);
    SaveFileAnswers dialog;
    dialog.push(some);
    MessageRecorder rec;
    p.exportProducts();
    QFile picked(some);
    ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
    // With one row selected, the .txt export is read as GBK and holds a single CRLF-ended line.
    EXPECT_EQ(FromGbk(picked.readAll().toStdString()).count(QStringLiteral("\r\n")), 1);
}

TEST_F(LibraryTab, ANewerProgramsFileIsRefusedAndTheRunGoesOn) {
    {
        ProductLibrary lib;
        Keep(lib, now, {Row(1, "T恤", 10, 10, 10)});
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(ProductLibrary::DefaultPath().c_str(), &db), SQLITE_OK);
        // Raises the file's user_version, as a newer program's file carries, so the window opens a
        // library it will not keep runs in.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    MainWindow& w = openWindow();
    EXPECT_FALSE(w.library->keepsRuns());
    w.collector->编辑框10->setText("1");
    MessageRecorder rec;
    QTest::mouseClick(w.collector->按钮_采集, Qt::LeftButton);
    // The run still lists its 50 rows, but none are kept, so all 50 stay unsaved; the warning
    // comes after the run's own message.
    EXPECT_EQ(w.collector->products()->count(), 50);
    EXPECT_EQ(w.collector->unsavedCount(), 50) << "not kept: the leaving question will ask";
    ASSERT_GE(rec.count(), 2u);
    EXPECT_EQ(rec.last().text, Gbk(kLibraryNewerMessage)) << "said after the run's own message";
    EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
    rec.clear();
    w.showLibrary();
    // Opening the library tab says nothing more, and the tab lists no products.
    EXPECT_EQ(rec.count(), 0u) << "said once";
    EXPECT_EQ(w.library->products()->count(), 0);
}

TEST_F(LibraryTab, ARunFillsTheLibraryAndTheTabFindsIt) {
    MainWindow& w = openWindow();
    w.collector->编辑框3->setText(U8("保温杯"));
    w.collector->编辑框10->setText("2");
    {
        MessageRecorder rec;
        QTest::mouseClick(w.collector->按钮_采集, Qt::LeftButton);
    }
    const int collected = w.collector->products()->count();
    ASSERT_GT(collected, 0);
    // Every collected row went into the library, so nothing is left unsaved, and the library's
    // match count equals the run's row count, with and without the 保温 keyword.
    EXPECT_EQ(w.collector->unsavedCount(), 0) << "the library kept every row";
    w.showLibrary();
    TK_ASSERT_EVENTUALLY(w.library->matching() == collected, 2000);
    w.library->编辑框_商品库关键词->setText(U8("保温"));
    QTest::mouseClick(w.library->按钮_查询, Qt::LeftButton);
    TK_ASSERT_EVENTUALLY(w.library->matching() == collected, 2000);
}

} // namespace
