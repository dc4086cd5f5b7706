// The collector tab through its widgets against a real sample-search: runs, numbering, the completion
// message, what the user can do while a run waits for a page, sorting and the export to a file.
#include "collect/collection.h"
#include "collect/export.h"
#include "ui/windows/main_window_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QTest>

#include <algorithm>

using namespace tk;
using namespace tk::test;

namespace {

// Chinese literals in these sources are UTF-8; this turns them into QString for comparison with
// widget text.
QString U(const char* s) { return QString::fromUtf8(s); }

// A sink that keeps every record it is handed, in order, so the engine's output can be compared
// with the list on screen.
struct Rows : ProductSink {
    std::vector<ProductRecord> rows;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
};

// What the engine alone collects for the same conditions: the oracle for the list on screen.
std::vector<ProductRecord> Oracle(const std::string& host, const char* keyword, const char* lastPage) {
    // Only the host, the keyword and the last page are set; every other condition keeps its
    // default, as in the window when those boxes are left alone.
    CollectRequest request;
    request.searchHost = host;
    // The keyword is handed to the engine in GBK, not in UTF-8.
    request.conditions.keyword = Gbk(keyword);
    request.conditions.lastPage = lastPage;
    // The pause callback does nothing with the int it is given, so the oracle run spends no time
    // there.
    request.pause = [](int) {};
    Rows sink;
    // A scratch document for CollectProducts; its contents are not looked at.
    JsonDocument doc;
    CollectProducts(request, sink, doc);
    return sink.rows;
}

// A file that cannot be opened yields a marker string, so it never compares equal to an empty
// export text.
std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "\x01unreadable";
    return f.readAll().toStdString();
}

// The count is asserted first so the indexing below stays in range. The number column must read 1,
// 2, 3… in list order. Every column from ColTitle on must match the oracle; the oracle's own
// number column is not compared. The streamed row:column pair names the first mismatch.
void ExpectRows(const MainWindow& w, const std::vector<ProductRecord>& expected) {
    ASSERT_EQ(w.collector->products()->count(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const ProductRecord got = w.collector->products()->record(static_cast<int>(i));
        ASSERT_EQ(got[ColNumber], std::to_string(i + 1));
        for (int c = ColTitle; c < kProductColumnCount; ++c) ASSERT_EQ(got[c], expected[i][c]) << i << ":" << c;
    }
}

// Each test gets a fresh AppState pointed at the shared gateway and the default sample search, and
// a shown window already on the collector tab.
struct MainWindowCollector : MainWindowSuite {
    AppState app;
    std::unique_ptr<MainWindow> w;
    void SetUp() override {
        PointAt(app, s_gateway->baseUrl(), searchHost());
        w = std::make_unique<MainWindow>(app);
        w->show();
        // Focus checks such as QApplication::focusWidget need an active window, even offscreen.
        QApplication::setActiveWindow(w.get());
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    void TearDown() override {
        // The window goes before the suite's own teardown runs.
        w.reset();
        MainWindowSuite::TearDown();
    }
    // Typed with key events, as a user would, rather than set with setText.
    void setLastPage(const char* text) {
        w->collector->编辑框10->clear();
        QTest::keyClicks(w->collector->编辑框10, text);
    }
};

TEST_F(MainWindowCollector, AWholeRunThroughTheWidgets) {
    // Chinese arrives the way an input method hands it over: one committed string.
    w->collector->编辑框3->setFocus();
    QInputMethodEvent typed;
    typed.setCommitString(U("T恤 男"));
    QApplication::sendEvent(w->collector->编辑框3, &typed);
    ASSERT_EQ(w->collector->编辑框3->text(), U("T恤 男"));
    setLastPage("3");
    // More than 100 rows means the three-page run needs more than two pages of results.
    const std::vector<ProductRecord> expected = Oracle(searchHost(), "T恤 男", "3");
    ASSERT_GT(expected.size(), 100u);

    // Watch the window while the run waits for its pages: events must keep flowing meanwhile.
    int busyTicks = 0;
    bool stateWrong = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!w->collector->collecting()) return;
        ++busyTicks;
        // The start button stays where it is, enabled, as the stop.
        if (!w->collector->按钮_采集->isEnabled() || w->collector->按钮_采集->text() != U("停止采集") || w->collector->分组框1->isEnabled() ||
            w->collector->分组框2->isEnabled() || !w->collector->停止采集->isEnabled())
            stateWrong = true;
    });
    // Ticks every 5 ms, many times within each page wait.
    watch.start(5);
    // Only messages shown from here on are recorded; exactly one is expected, the completion
    // message with the count.
    MessageRecorder rec;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    watch.stop();

    EXPECT_GT(busyTicks, 0);
    EXPECT_FALSE(stateWrong);
    ExpectRows(*w, expected);
    EXPECT_EQ(w->collector->collectedCount(), static_cast<int>(expected.size()));
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "亲，已采集完毕！  共采集到  " + std::to_string(expected.size()) + "  个商品");
    EXPECT_EQ(rec.last().icon, MessageIcon::None);
    EXPECT_EQ(rec.last().ownerName, "MainWindow");
    EXPECT_FALSE(w->collector->collecting());
    EXPECT_TRUE(w->collector->按钮_采集->isEnabled());
    EXPECT_EQ(w->collector->按钮_采集->text(), U("开始采集"));
    EXPECT_TRUE(w->collector->分组框1->isEnabled());
    EXPECT_TRUE(w->collector->分组框2->isEnabled());
    EXPECT_FALSE(w->collector->停止采集->isEnabled());
    EXPECT_FALSE(w->标签_采集进度->isVisible());
}

TEST_F(MainWindowCollector, AFailingPageAddsNoRowsAndTheRunGoesOn) {
    // Each flag makes the sample search spoil page 2 in its own way: an error answer or unreadable
    // JSON.
    for (const char* flag : {"--error-page", "--bad-json-page"}) {
        SCOPED_TRACE(flag);
        ServerProcess failing;
        ASSERT_TRUE(StartSampleSearch(failing, {flag, "2"})) << failing.error();
        // The window takes the host from app.settings at the start of each run, so this redirects
        // the next run.
        app.settings.searchHost = failing.hostPort();
        setLastPage("3");
        // The oracle reads three whole pages of 50 from the healthy search (150 rows). Erasing
        // indices 50 to 99 removes page 2 and leaves the 100 rows of pages 1 and 3.
        std::vector<ProductRecord> expected = Oracle(searchHost(), "", "3");
        ASSERT_EQ(expected.size(), 150u);
        expected.erase(expected.begin() + 50, expected.begin() + 100);
        MessageRecorder rec;
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
        ExpectRows(*w, expected);
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), "亲，已采集完毕！  共采集到  100  个商品");
    }
}

// Each case holds the box to spoil and its text, an optional second box for the pair rules, and
// the warning expected.
TEST_F(MainWindowCollector, ConditionsThatCannotMakeARunKeepTheListAndNameTheBox) {
    struct Case {
        EditBox* CollectorPage::*box;
        const char* text;
        EditBox* CollectorPage::*other; // a second box and its text, for the pairs
        const char* otherText;
        const char* message;
    } cases[] = {
        {&CollectorPage::编辑框10, "0", nullptr, "", "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {&CollectorPage::编辑框10, "", nullptr, "", "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {&CollectorPage::编辑框10, "2147483647", nullptr, "", "采集范围的最后一页请填写 1 到 100 之间的页数"},
        {&CollectorPage::编辑框10, "abc", nullptr, "", "“采集范围（最后一页）”请填写数字"},
        {&CollectorPage::编辑框9, "0", nullptr, "", "采集范围的第一页请填写 1 到 10 之间的页数"},
        {&CollectorPage::编辑框9, "11", nullptr, "", "采集范围的第一页请填写 1 到 10 之间的页数"},
        {&CollectorPage::编辑框4, "abc", nullptr, "", "“月销量”请填写数字"},
        {&CollectorPage::编辑框6, "x5", nullptr, "", "“佣金比例（上限）”请填写数字"},
        {&CollectorPage::编辑框7, "500", &CollectorPage::编辑框8, "100", "价格区间的最低价不能高于最高价"},
        {&CollectorPage::编辑框5, "30", &CollectorPage::编辑框6, "5", "佣金比例的下限不能高于上限"},
    };
    CollectorPage& c = *w->collector;
    // Every case must show one warning, leave the list as it was, start no run, keep the condition
    // group enabled and move the focus to the first box named by the case. The int maximum is
    // refused by the page range, not by a failed parse.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " → " + k.message);
        // A single leftover row shows whether the click cleared the list.
        ProductRecord old;
        old[ColNumber] = "1";
        old[ColTitle] = "left over";
        c.products()->clear();
        c.products()->append(old);
        (c.*k.box)->setText(U(k.text));
        if (k.other) (c.*k.other)->setText(U(k.otherText));
        MessageRecorder rec;
        QTest::mouseClick(c.按钮_采集, Qt::LeftButton);
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), k.message);
        EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
        EXPECT_EQ(c.products()->count(), 1); // kept, and no page was asked for
        EXPECT_EQ(c.products()->cell(0, ColTitle), "left over");
        EXPECT_FALSE(c.collecting());
        EXPECT_TRUE(c.分组框1->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), c.*k.box);
        // Put right again for the next case.
        for (EditBox* box : {c.编辑框4, c.编辑框5, c.编辑框6, c.编辑框7, c.编辑框8}) box->clear();
        // A valid range of pages 1 to 10 and empty optional boxes, so the next case fails only on
        // its own box.
        c.编辑框9->setText("1");
        c.编辑框10->setText("10");
    }
    // "3页" still reads 3, as the number rules say; the URL carries the text as typed.
    w->collector->编辑框10->setText(U("1页"));
    w->collector->编辑框4->setText(U("100件"));
    MessageRecorder rec;
    // A number followed by other text still passes the checks and a whole run follows. rfind(…, 0)
    // == 0 is a prefix test, which leaves the count open.
    QTest::mouseClick(c.按钮_采集, Qt::LeftButton);
    EXPECT_EQ(rec.lastUtf8().rfind("亲，已采集完毕！", 0), 0u) << rec.lastUtf8();
}

TEST_F(MainWindowCollector, TheRunEndsAtTheServicesLastPageAndStartsAtTheFirstPageBox) {
    // A keyword with a few pages of results, far fewer than the 30 pages of the range.
    const std::vector<ProductRecord> all = Oracle(searchHost(), "T恤 男", "30");
    ASSERT_GT(all.size(), 50u);
    ASSERT_LT(all.size(), 30 * 50u);
    // These three asserts ensure the results span more than one page, fewer than 30 full pages,
    // and end on a partly filled page. Then size/50+1 is the last page that had products: 173 rows
    // give 3 full pages plus 23, so page 4.
    ASSERT_NE(all.size() % 50, 0u);
    const int pages = static_cast<int>(all.size() / 50 + 1);
    w->collector->编辑框3->setText(U("T恤 男"));
    setLastPage("30");
    QString progressAtMessage;
    std::string message;
    // The progress label is hidden once the run is over, so its text is captured at the moment the
    // completion message is shown.
    SetMessageHook([&](const ShownMessage& m) {
        progressAtMessage = w->标签_采集进度->isVisible() ? w->标签_采集进度->text() : QString();
        message = GbkToUtf8(m.text);
    });
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    // An empty hook removes the capture, so later messages do not touch these locals.
    SetMessageHook({});
    ExpectRows(*w, all);
    EXPECT_EQ(message, "亲，已采集完毕！  共采集到  " + std::to_string(all.size()) + "  个商品");
    EXPECT_TRUE(progressAtMessage.startsWith(U("正在采集第 %1 / 30 页").arg(pages))) << progressAtMessage.toStdString();
    EXPECT_TRUE(progressAtMessage.endsWith(U("第 %1 页后已无更多商品").arg(pages))) << progressAtMessage.toStdString();
    EXPECT_FALSE(w->标签_采集进度->isVisible());

    // The first page box: pages 2 to 3 list the products of those pages only.
    w->collector->编辑框3->clear();
    w->collector->编辑框9->setText("2");
    setLastPage("3");
    // Pages 1 to 3 of the oracle, 150 rows; the run from page 2 to 3 must list entries 50 to 149,
    // compared by item id.
    const std::vector<ProductRecord> three = Oracle(searchHost(), "", "3");
    MessageRecorder rec;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    ASSERT_EQ(w->collector->products()->count(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(w->collector->products()->record(i)[ColItemId], three[static_cast<size_t>(50 + i)][ColItemId]) << i;
    EXPECT_EQ(rec.lastUtf8(), "亲，已采集完毕！  共采集到  100  个商品");
}
TEST_F(MainWindowCollector, DuringARunTheListCanBeClearedAndTheExportIsRefused) {
    // Slow pages, so that the run spends most of its time waiting for the search service.
    ServerProcess slow;
    // 400 ms per page, so the run spends most of its time waiting and the watch gets many ticks in
    // each wait.
    ASSERT_TRUE(StartSampleSearch(slow, {"--delay-ms", "400"})) << slow.error();
    app.settings.searchHost = slow.hostPort();
    setLastPage("3");
    // With a column ticked, an export attempt is refused for the list's state, not for having no
    // columns to save.
    w->collector->选择框2->setChecked(true);
    const std::vector<ProductRecord> all = Oracle(searchHost(), "", "3");

    MessageRecorder rec;
    std::vector<std::string> duringRun;
    // phase runs 0 (nothing listed yet), 1 (tabs switched, first refusal seen) and 2 (list
    // cleared). pageSwitches counts switches that landed on the expected tab.
    int phase = 0, clearedAt = -1, pageSwitches = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!w->collector->collecting()) return;
        if (phase == 0 && w->collector->products()->count() == 0) {
            // Nothing collected yet: the empty-list message comes before the collecting one.
            w->collector->SaveProducts();
            duringRun.push_back(rec.lastUtf8());
            QTest::mouseClick(w->超级按钮_个人中心, Qt::LeftButton);
            // Index 0 is the personal centre tab and index 1 is the collector tab.
            pageSwitches += w->选择夹_功能->currentPage() == 0;
            QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
            pageSwitches += w->选择夹_功能->currentPage() == 1;
            phase = 1;
        } else if (phase == 1 && w->collector->products()->count() >= 50) {
            w->collector->SaveProducts();
            duringRun.push_back(rec.lastUtf8());
            w->collector->采集菜单->actions()[0]->trigger(); // "保存商品" from the list's menu
            duringRun.push_back(rec.lastUtf8());
            // Taken before clearing: the number of products collected so far, and so where the
            // rest of the run begins in the oracle.
            clearedAt = w->collector->collectedCount();
            w->collector->采集菜单->actions()[1]->trigger(); // "清空信息"
            EXPECT_EQ(w->collector->products()->count(), 0);
            phase = 2;
        }
    });
    watch.start(5);
    // Counts file dialogs asked for; zero proves no refusal got as far as choosing a file.
    SaveFileAnswers dialog;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    watch.stop();

    ASSERT_EQ(phase, 2);
    EXPECT_EQ(pageSwitches, 2);
    EXPECT_EQ(dialog.asked(), 0);
    ASSERT_EQ(duringRun.size(), 3u);
    EXPECT_EQ(duringRun[0], "你还未采集到商品，请先采集优惠券商品");
    EXPECT_EQ(duringRun[1], "优惠券商品正在采集中，请采集完以后进行保存");
    EXPECT_EQ(duringRun[2], "优惠券商品正在采集中，请采集完以后进行保存");
    // Rows after the clearing are numbered from 1 again; the count of the run goes on.
    const std::vector<ProductRecord> rest(all.begin() + clearedAt, all.end());
    ExpectRows(*w, rest);
    EXPECT_EQ(w->collector->collectedCount(), static_cast<int>(all.size()));
    EXPECT_EQ(rec.lastUtf8(), "亲，已采集完毕！  共采集到  " + std::to_string(all.size()) + "  个商品");
}

TEST_F(MainWindowCollector, StopGivesUpThePageInFlightAtOnce) {
    // Pages of 2.5 s: the stop comes while page 2 is on its way, and the run must not wait for it.
    ServerProcess slow;
    // 2.5 s per page, far longer than the one-second limit checked below.
    ASSERT_TRUE(StartSampleSearch(slow, {"--delay-ms", "2500"})) << slow.error();
    app.settings.searchHost = slow.hostPort();
    setLastPage("10");
    QString progressSeen;
    QElapsedTimer sinceStop;
    QTimer watch;
    bool scheduled = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The stop is scheduled once page 1 is listed and the label says page 2 is being
        // collected. It fires 200 ms later, well inside page 2's wait.
        if (!scheduled && w->collector->collecting() && w->collector->products()->count() > 0 &&
            w->标签_采集进度->text().startsWith(U("正在采集第 2 "))) {
            scheduled = true;
            progressSeen = w->标签_采集进度->text();
            // Tied to the watch timer as its context, so it is dropped if the watch object goes
            // first.
            QTimer::singleShot(200, &watch, [&] {
                sinceStop.start();
                QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton); // the start button is the stop
            });
        }
    });
    watch.start(5);
    qint64 untilMessage = -1;
    std::string message;
    SetMessageHook([&](const ShownMessage& m) {
        // Time from the stop click to the message; -1 if the message came before any stop.
        untilMessage = sinceStop.isValid() ? sinceStop.elapsed() : -1;
        message = GbkToUtf8(m.text);
    });
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    SetMessageHook({});
    watch.stop();
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_TRUE(progressSeen.contains(U(" / 10 页"))) << progressSeen.toStdString();
    EXPECT_GE(untilMessage, 0);
    EXPECT_LT(untilMessage, 1000); // page 2 would have taken another 2 s
    EXPECT_EQ(w->collector->products()->count(), 50); // the rows read so far stay
    EXPECT_EQ(w->collector->collectedCount(), 50);
    EXPECT_EQ(message, "已停止采集，共采集到 50 个商品");
    EXPECT_TRUE(w->collector->按钮_采集->isEnabled());
    EXPECT_EQ(w->collector->按钮_采集->text(), U("开始采集"));
    EXPECT_FALSE(w->collector->collecting());

    // The menu's 停止采集 stops the same way.
    std::string second;
    // The second run is stopped through the menu after 300 ms, before even page 1 can arrive. Only
    // the prefix is compared, so the count is left open.
    QTimer::singleShot(300, w.get(), [&] { w->collector->停止采集->trigger(); });
    SetMessageHook([&](const ShownMessage& m) { second = GbkToUtf8(m.text); });
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    SetMessageHook({});
    EXPECT_EQ(second.rfind("已停止采集，共采集到 ", 0), 0u) << second;
}

TEST_F(MainWindowCollector, ExportWritesTheTickedColumnsInTheOrderShown) {
    setLastPage("2");
    {
        // The completion message goes to this recorder, which ends before rec starts.
        MessageRecorder quiet;
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    }
    std::vector<ProductRecord> rows = Oracle(searchHost(), "", "2");
    ASSERT_EQ(w->collector->products()->count(), static_cast<int>(rows.size()));

    MessageRecorder rec;
    SaveFileAnswers dialog;
    // With every export box unticked, the save is refused before any dialog is asked for.
    for (QCheckBox* box : w->collector->分组框4->findChildren<QCheckBox*>()) box->setChecked(false);
    w->collector->SaveProducts();
    EXPECT_EQ(rec.lastUtf8(), "请选择需要保存的项目");
    EXPECT_EQ(dialog.asked(), 0);

    // Each box exports the column its label names.
    w->collector->选择框2->setChecked(true);  // 标题
    w->collector->选择框6->setChecked(true);  // 月销量
    w->collector->选择框7->setChecked(true);  // 推广量
    w->collector->选择框10->setChecked(true); // 商品链接
    ExportChoice choice;
    // The same four columns by index; ExportText of the oracle rows with this choice is the
    // expected file content.
    for (int c : {ColTitle, ColSales, ColPromotion, ColLink}) choice.ticked[static_cast<size_t>(c)] = true;

    w->collector->SaveProducts(); // the dialog is cancelled
    // A cancelled dialog is reported without a warning icon, unlike a failed write.
    EXPECT_EQ(rec.lastUtf8(), "没有选择保存路径，保存失败！");
    EXPECT_EQ(rec.last().icon, MessageIcon::None);

    // Saving must leave the process's current directory where it was.
    const QString before = QDir::currentPath();
    const QString path = QString::fromStdString(tempPath("products.txt"));
    dialog.push(path);
    QTest::mouseClick(w->collector->按钮_保存, Qt::LeftButton);
    EXPECT_EQ(rec.lastUtf8(), "保存成功！");
    EXPECT_EQ(ReadFile(path), ExportText(rows, choice));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(w->collector->按钮_保存->isEnabled());

    // Sorted by price from the header: numbers order as numbers, and the file follows the list.
    QTest::mouseClick(w->collector->商品列表框->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(w->collector->商品列表框->horizontalHeader()->sectionViewportPosition(ColPrice) + 20, 10));
    ASSERT_EQ(w->collector->products()->sortedColumn(), ColPrice);
    // The direction after the click is not fixed, so the expected rows are sorted ascending and
    // then re-sorted descending if the indicator says so. stod makes "9.9" sort before "10".
    // stable_sort keeps rows with equal prices in list order.
    std::stable_sort(rows.begin(), rows.end(), [](const ProductRecord& a, const ProductRecord& b) {
        return std::stod(a[ColPrice]) < std::stod(b[ColPrice]);
    });
    if (w->collector->商品列表框->horizontalHeader()->sortIndicatorOrder() == Qt::DescendingOrder)
        std::stable_sort(rows.begin(), rows.end(), [](const ProductRecord& a, const ProductRecord& b) {
            return std::stod(a[ColPrice]) > std::stod(b[ColPrice]);
        });
    dialog.push(path); // an existing file is replaced
    w->collector->采集菜单->actions()[0]->trigger();
    EXPECT_EQ(rec.lastUtf8(), "保存成功！");
    EXPECT_EQ(ReadFile(path), ExportText(rows, choice));

    // The folder does not exist, so the write fails and a warning is shown.
    dialog.push(QString::fromStdString(tempPath("no-such-folder")) + "/products.txt");
    w->collector->SaveProducts();
    EXPECT_EQ(rec.lastUtf8(), "文件写入失败，保存失败！");
    EXPECT_EQ(rec.last().icon, MessageIcon::Warning);
    // Four dialogs: the cancelled one, the save button, the menu entry and the failed write.
    EXPECT_EQ(dialog.asked(), 4);
}

TEST_F(MainWindowCollector, SaveDialogGetsItsTitleFilterAndDirectory) {
    QString caption, suggested;
    // The hook stands in for the dialog and returns an empty path, which is a cancel.
    SetSaveFileHook([&](const QString& c, const QString& s) {
        caption = c;
        suggested = s;
        QDir::setCurrent(QDir::tempPath()); // as a dialog that wanders off may do
        return QString();
    });
    const QString before = QDir::currentPath();
    EXPECT_TRUE(ChooseSaveFile(w.get()).isEmpty());
    SetSaveFileHook({});
    EXPECT_EQ(caption, U("保存文件"));
    EXPECT_EQ(suggested, before);
    EXPECT_EQ(QDir::currentPath(), before);
    // Filters are given as label|pattern pairs. A label that already shows its patterns stays as
    // it is. Otherwise the patterns are appended in brackets, with ';' turned into a space.
    EXPECT_EQ(QtFileFilter(U("TXT文档(*.txt)|*.txt|所有文件(*.*)|*.*")), U("TXT文档(*.txt);;所有文件(*.*)"));
    EXPECT_EQ(QtFileFilter(U("表格|*.csv;*.tsv")), U("表格 (*.csv *.tsv)"));
}

} // namespace
