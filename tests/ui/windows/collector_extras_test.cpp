// The collector beyond its form, through the widgets: leaving out duplicates, the coupon columns and their
// export ticks, and the list's own actions.
#include "collect/collection.h"
#include "collect/export.h"
#include "ui/windows/main_window_support.h"
#include "ui/collector_extras.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>

using namespace tk;
using namespace tk::test;

namespace {

// Turns a UTF-8 literal into a QString for comparing widget texts.
QString U(const char* s) { return QString::fromUtf8(s); }

// Each test gets a fresh MainWindow on the collector page, pointed at the suite's gateway and
// search host.
struct CollectorExtrasTest : MainWindowSuite {
    AppState app;
    std::unique_ptr<MainWindow> w;
    // The click on 淘客采集 makes the collector the current page; open() is called again after
    // w.reset() to show what a new window reads back.
    void open() {
        w = std::make_unique<MainWindow>(app);
        w->show();
        QApplication::setActiveWindow(w.get());
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    void SetUp() override {
        // Removes the remembered collector settings so a tick saved by an earlier test does not
        // carry into this one.
        QFile::remove(CollectorSettingsPath());
        PointAt(app, s_gateway->baseUrl(), searchHost());
        open();
    }
    void TearDown() override {
        // The window goes before the suite's own TearDown runs.
        w.reset();
        MainWindowSuite::TearDown();
    }
    // Replaces the page count in 编辑框10 and starts a run; the tests read its results right after
    // the click, and the recorder keeps the run's message from showing.
    void collect(const char* pages) {
        w->collector->编辑框10->clear();
        QTest::keyClicks(w->collector->编辑框10, pages);
        MessageRecorder quiet;
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    }
    CollectorExtras& x() { return *w->collector->extras(); }
};

TEST_F(CollectorExtrasTest, DuplicatesBoxSitsInTheExtraConditionsAndIsRemembered) {
    // The duplicates box must sit inside 分组框2, overlap none of that group's visible direct
    // children, start unticked, and write collector/dedupe to the INI file when ticked.
    QCheckBox* box = x().选择框_去除重复;
    EXPECT_EQ(box->parentWidget(), w->collector->分组框2);
    EXPECT_EQ(box->text(), U("去除重复商品"));
    EXPECT_FALSE(box->isChecked());
    for (QWidget* other : w->collector->分组框2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != box && other->isVisibleTo(w->collector->分组框2)) {
            EXPECT_FALSE(box->geometry().intersects(other->geometry())) << other->objectName().toStdString();
        }
    }
    EXPECT_TRUE(w->collector->分组框2->rect().contains(box->geometry()));
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
    EXPECT_TRUE(QSettings(CollectorSettingsPath(), QSettings::IniFormat).value("collector/dedupe").toBool());
    // Destroying and reopening the window shows the tick comes back from the settings file, not
    // from the old widget.
    w.reset();
    open();
    EXPECT_TRUE(x().选择框_去除重复->isChecked());
}

// Three pages of 50 with 5 repeated on each later page: 150 rows without the box, and 150 - 5 - 5
// = 140 with it, which matches the "已跳过 10 个重复商品" progress text.
TEST_F(CollectorExtrasTest, ProductsShiftedOntoTheNextPageAreListedOnceWhenTicked) {
    // Each page after the first repeats the last 5 products of the one before.
    ServerProcess shifting;
    ASSERT_TRUE(StartSampleSearch(shifting, {"--overlap", "5"})) << shifting.error();
    app.settings.searchHost = shifting.hostPort();

    collect("3");
    EXPECT_EQ(w->collector->products()->count(), 150);

    x().选择框_去除重复->setChecked(true);
    QString progress;
    QTimer watch;
    // Samples the progress label every 5 ms only while a run is going, so `progress` holds the
    // last text shown during the run.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w->collector->collecting()) progress = w->标签_采集进度->text();
    });
    watch.start(5);
    collect("3");
    watch.stop();
    ASSERT_EQ(w->collector->products()->count(), 140);
    EXPECT_EQ(w->collector->collectedCount(), 140);
    std::set<std::string> ids;
    for (int r = 0; r < 140; ++r) {
        // The number column counts 1..140 with no gaps left by the skipped rows, and the set of
        // ids has 140 members, so no id repeats.
        EXPECT_EQ(w->collector->products()->cell(r, ColNumber), std::to_string(r + 1));
        ids.insert(std::string(w->collector->products()->cell(r, ColItemId)));
    }
    EXPECT_EQ(ids.size(), 140u);
    EXPECT_TRUE(progress.contains(U("已跳过 10 个重复商品"))) << progress.toStdString();

    // Clearing the list during the run forgets the ids: page 2 lists its first 5 products again.
    ServerProcess slowShifting;
    // The 300 ms delay per page leaves time to clear the list after page 1 (50 rows) and before
    // page 2 arrives.
    ASSERT_TRUE(StartSampleSearch(slowShifting, {"--overlap", "5", "--delay-ms", "300"})) << slowShifting.error();
    app.settings.searchHost = slowShifting.hostPort();
    bool cleared = false;
    // Connected in addition to the earlier progress lambda; `cleared` makes the clear happen only
    // once.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!cleared && w->collector->collecting() && w->collector->products()->count() == 50) {
            w->collector->采集菜单->actions()[1]->trigger(); // "清空信息"
            cleared = true;
        }
    });
    watch.start(5);
    collect("3");
    watch.stop();
    ASSERT_TRUE(cleared);
    // After the clear page 2 lists all 50 again (its 5 repeats of page 1 are no longer known) and
    // page 3 adds 45, so 95 are listed, while collectedCount keeps 50 + 50 + 45 = 145 across the
    // clear.
    EXPECT_EQ(w->collector->products()->count(), 95);
    EXPECT_EQ(w->collector->collectedCount(), 145);
}

TEST_F(CollectorExtrasTest, CouponColumnsFollowTheLinkAndTheirTicksAreInTheHeaderMenu) {
    collect("1");
    ASSERT_EQ(w->collector->products()->count(), 50);
    int couponed = 0;
    for (int r = 0; r < 50; ++r) {
        const std::string amount(w->collector->products()->cell(r, ColCoupon));
        const std::string after(w->collector->products()->cell(r, ColCouponPrice));
        // A row without a coupon amount leaves 券后价 and 券截止 empty as well.
        if (amount.empty()) {
            EXPECT_EQ(after, "");
            EXPECT_EQ(w->collector->products()->cell(r, ColCouponEnd), "");
            continue;
        }
        ++couponed;
        char expected[32];
        // 券后价 must equal the price minus the coupon, written with two decimals; for example, a
        // price of 30.0 and a coupon of 5 give "25.00".
        std::snprintf(expected, sizeof expected, "%.2f",
                      std::stod(std::string(w->collector->products()->cell(r, ColPrice))) - std::stod(amount));
        EXPECT_EQ(after, expected) << r;
        EXPECT_FALSE(w->collector->products()->cell(r, ColCouponLeft).empty());
    }
    // Between 6 and 44 of the 50 rows carry a coupon, so both kinds of row are checked.
    EXPECT_GT(couponed, 5);
    EXPECT_LT(couponed, 45);

    QStringList ticks;
    for (QAction* a : x().列菜单->actions()) ticks << a->text();
    // The empty QString is the separator before 导出图片.
    EXPECT_EQ(ticks, QStringList({U("优惠券"), U("券后价"), U("剩余券"), U("券截止"), U("主图链接"), QString(), U("导出图片")}));
    EXPECT_EQ(w->collector->商品列表框->horizontalHeader()->contextMenuPolicy(), Qt::CustomContextMenu);

    // Only 商品ID and 券后价 stay ticked, so each exported line is the id, a tab and the after-coupon
    // price.
    for (QCheckBox* box : w->collector->分组框4->findChildren<QCheckBox*>()) box->setChecked(false);
    w->collector->选择框9->setChecked(true);      // 商品ID
    x().couponTicks[1]->trigger();     // 券后价
    const QString path = QString::fromStdString(tempPath("coupons.txt"));
    SaveFileAnswers dialog;
    dialog.push(path);
    MessageRecorder rec;
    w->collector->SaveProducts();
    EXPECT_EQ(rec.lastUtf8(), "保存成功！");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The file is split on '\n' only, so each line keeps its '\r', and a trailing empty piece may
    // follow the last row.
    ASSERT_GE(lines.size(), 50);
    for (int r = 0; r < 50; ++r)
        EXPECT_EQ(lines[r].toStdString(), std::string(w->collector->products()->cell(r, ColItemId)) + "\t" +
                                              std::string(w->collector->products()->cell(r, ColCouponPrice)) + "\r");
}

TEST_F(CollectorExtrasTest, ListActionsWorkOnTheSelectedRows) {
    OpenedUrls opened;
    collect("1");
    ASSERT_EQ(w->collector->products()->count(), 50);
    // Cells are stored as GBK bytes; this gives them as QString for comparing with the clipboard
    // and opened links.
    auto cell = [&](int row, int col) { return FromGbk(w->collector->products()->cell(row, col)); };

    // Double-click opens the item's page.
    QTableView* list = w->collector->商品列表框;
    const QRect second = list->visualRect(w->collector->products()->index(1, ColTitle));
    // As the window system delivers it: press, release, press, double-click, release.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, second.center());
    QMouseEvent dclick(QEvent::MouseButtonDblClick, second.center(), list->viewport()->mapToGlobal(second.center()),
                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dclick);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(QString::fromStdString(opened.urls[0]), cell(1, ColLink));

    QItemSelectionModel* selection = list->selectionModel();
    selection->clearSelection();
    // Rows are selected in the order 2 then 0, yet both copies and the opened pages come out in
    // row order, 0 then 2.
    for (int row : {2, 0})
        selection->select(w->collector->products()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    x().复制标题->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), cell(0, ColTitle) + "\n" + cell(2, ColTitle));
    x().复制链接->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), cell(0, ColLink) + "\n" + cell(2, ColLink));
    opened.urls.clear();
    x().打开商品页面->trigger();
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(QString::fromStdString(opened.urls[1]), cell(2, ColLink));

    // Ctrl+C: whole rows, the columns as shown.
    list->horizontalHeader()->hideSection(ColPromotion);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QStringList expected;
    for (int row : {0, 2}) {
        QStringList cells;
        for (int c = 0; c < kProductColumnCount; ++c)
            if (c != ColPromotion) cells << cell(row, c);
        expected << cells.join('\t');
    }
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join('\n'));
}

} // namespace
