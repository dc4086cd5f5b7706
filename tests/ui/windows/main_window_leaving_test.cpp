// Leaving the main window with products not yet saved (close, 退出, 更新, 注销), the log-out back to the log-in
// window, the choices the collector remembers, the save dialog's folder and name, and the 更多 button.
#include "ui/windows/main_window_support.h"
#include "support/wait.h"
#include "ui/login_window.h"
#include "ui/update_window.h"

#include <QDate>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

using namespace tk;
using namespace tk::test;

namespace {

// Turns the UTF-8 Chinese literals of these sources into QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// Finds a menu action by its exact text, spaces included; nullptr if none matches.
QAction* Entry(PopupMenu* menu, const char* text) {
    for (QAction* a : menu->actions())
        if (a->text() == U(text)) return a;
    return nullptr;
}

// The first top-level widget of type W, skipping one whose beingDestroyed() is true, so a window
// on its way out does not count.
template <class W> W* TopLevel() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<W*>(top); w && !w->beingDestroyed()) return w;
    return nullptr;
}

struct MainWindowLeaving : MainWindowSuite {
    OpenedUrls opened;

    // A logged-in main window whose list holds one page of products that were not saved: the product library,
    // which would keep them, is switched off.
    MainWindow* withUnsavedRows(AppState& app) {
        // The last page is set to 1, so the run lists exactly one page of 50 rows. With the
        // library off, all 50 are counted as unsaved.
        MainWindow* w = openQuiet(app);
        w->library->选择框_存入商品库->setChecked(false);
        w->collector->编辑框10->setText("1");
        // The completion message is absorbed here.
        MessageRecorder quiet;
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
        EXPECT_EQ(w->collector->products()->count(), 50);
        EXPECT_EQ(w->collector->unsavedCount(), 50);
        return w;
    }
};

TEST_F(MainWindowLeaving, EveryWayOutAsksAboutUnsavedProducts) {
    const Account a = newAccount("leaving");
    auto app = loggedIn(a);
    QPointer<MainWindow> w = withUnsavedRows(*app);
    // The buttons in order; ChoiceAnswers indexes pick them: 0 saves, 1 leaves without saving, 2
    // cancels.
    const QStringList answers = {U("保存"), U("不保存"), U("取消")};

    // 取消 from each way out: the window stays, the account stays online.
    ASSERT_TRUE(s_gateway->admin({"setup", "set", "--version", "9.999"})); // so that 更新 finds a new version
    struct Way {
        const char* name;
        std::function<void()> go;
    } ways[] = {
        {"close", [&] { w->close(); }},
        {"退出", [&] { Entry(w->菜单, "退   出")->trigger(); }},
        {"更新", [&] { Entry(w->菜单, "更   新")->trigger(); }},
        {"注销", [&] { Entry(w->菜单, "注   销")->trigger(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ChoiceAnswers choice;
        choice.push(2);
        MessageRecorder rec;
        way.go();
        // Runs pending deferred deletes, so a window scheduled to go would already be gone before
        // the checks.
        FlushDeletes();
        ASSERT_EQ(choice.asked().size(), 1u);
        EXPECT_EQ(GbkToUtf8(choice.asked()[0].text), "有 50 个商品尚未保存，确定离开吗？");
        EXPECT_EQ(choice.asked()[0].ownerName, "MainWindow");
        EXPECT_EQ(choice.lastButtons(), answers);
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->beingDestroyed());
        EXPECT_EQ(TopLevel<UpdateWindow>(), nullptr);
        EXPECT_EQ(TopLevel<LoginWindow>(), nullptr);
        // The account's zx field stays 1, as set at log-in; leaving sets it to 0.
        EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "1");
    }
    ASSERT_TRUE(s_gateway->admin({"setup", "set", "--version", kRunningVersion}));

    // 保存 whose dialog is cancelled saves nothing, and so does not leave.
    {
        ChoiceAnswers choice;
        // 保存 with no path pushed: the dialog acts as cancelled.
        choice.push(0);
        SaveFileAnswers dialog;
        MessageRecorder rec;
        w->close();
        FlushDeletes();
        EXPECT_EQ(dialog.asked(), 1);
        EXPECT_EQ(rec.lastUtf8(), "没有选择保存路径，保存失败！");
        ASSERT_TRUE(w);
        EXPECT_FALSE(w->beingDestroyed());
    }
    // 保存 that writes the file leaves.
    const QString path = QString::fromStdString(tempPath("leaving.txt"));
    {
        ChoiceAnswers choice;
        choice.push(0);
        SaveFileAnswers dialog;
        dialog.push(path);
        MessageRecorder rec;
        w->close();
        EXPECT_EQ(rec.lastUtf8(), "保存成功！");
        // The window is deleted later; QPointer turns null once it is gone.
        TK_ASSERT_EVENTUALLY(!w, 5000);
    }
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "0");

    // 不保存 leaves without a file; a list saved since its last row asks nothing.
    auto again = loggedIn(a);
    QPointer<MainWindow> second = withUnsavedRows(*again);
    {
        ChoiceAnswers choice;
        choice.push(1);
        SaveFileAnswers dialog;
        second->close();
        EXPECT_EQ(choice.asked().size(), 1u);
        EXPECT_EQ(dialog.asked(), 0);
        TK_ASSERT_EVENTUALLY(!second, 5000);
    }
    auto third = loggedIn(a);
    QPointer<MainWindow> saved = withUnsavedRows(*third);
    {
        SaveFileAnswers dialog;
        dialog.push(path);
        MessageRecorder rec;
        // A successful save resets the unsaved count, so the close that follows asks nothing.
        saved->collector->SaveProducts();
        EXPECT_EQ(saved->collector->unsavedCount(), 0);
        ChoiceAnswers choice;
        saved->close();
        EXPECT_TRUE(choice.asked().empty());
        TK_ASSERT_EVENTUALLY(!saved, 5000);
    }
}

TEST_F(MainWindowLeaving, ClosingDuringARunAsksWithTheRowsSoFar) {
    ServerProcess slow;
    ASSERT_TRUE(StartSampleSearch(slow, {"--delay-ms", "300"})) << slow.error();
    const Account a = newAccount("midrun");
    auto app = loggedIn(a);
    app->settings.searchHost = slow.hostPort();
    QPointer<MainWindow> w = openQuiet(*app);
    w->library->选择框_存入商品库->setChecked(false);
    // Ten pages of 300 ms each, so the close comes well before the run could end.
    w->collector->编辑框10->setText("10");
    ChoiceAnswers choice;
    // 不保存, so the window leaves without a file.
    choice.push(1);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once two pages are listed mid-run, the window is closed from inside the run's wait.
        if (w && w->collector->collecting() && w->collector->products()->count() >= 100) {
            watch.stop();
            w->close();
        }
    });
    watch.start(5);
    MessageRecorder rec;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    ASSERT_EQ(choice.asked().size(), 1u);
    const std::string text = GbkToUtf8(choice.asked()[0].text);
    EXPECT_EQ(text.rfind("有 1", 0), 0u) << text; // 100 and more rows, fewer than the 500 of the range
    TK_ASSERT_EVENTUALLY(!w, 5000);
    EXPECT_EQ(rec.count(), 0u); // no completion message for a window that went
}

TEST_F(MainWindowLeaving, ClosingDuringARunLosesNothingTheLibraryKept) {
    ServerProcess slow;
    ASSERT_TRUE(StartSampleSearch(slow, {"--delay-ms", "300"})) << slow.error();
    const Account a = newAccount("midrunlib");
    auto app = loggedIn(a);
    app->settings.searchHost = slow.hostPort();
    QPointer<MainWindow> w = openQuiet(*app);
    // Here the library is on, so rows are kept as they arrive.
    ASSERT_TRUE(w->library->keepsRuns());
    w->collector->编辑框10->setText("10");
    int listed = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (w && w->collector->collecting() && w->collector->products()->count() >= 100) {
            watch.stop();
            listed = w->collector->products()->count();
            w->close();
        }
    });
    watch.start(5);
    ChoiceAnswers choice;
    MessageRecorder rec;
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    TK_ASSERT_EVENTUALLY(!w, 5000);
    EXPECT_TRUE(choice.asked().empty()) << "the library kept the rows: nothing to ask";
    ProductLibrary library;
    // The library holds at least the rows listed when the window closed, and only whole pages.
    EXPECT_GE(library.count({}), listed);
    EXPECT_EQ(library.count({}) % 50, 0) << "whole pages, each in its transaction";
}

TEST_F(MainWindowLeaving, LogOutOpensTheLogInWindowWithTheNameAndLogsInAgain) {
    const Account a = newAccount("logout");
    auto app = loggedIn(a);
    QPointer<MainWindow> w = openQuiet(*app);
    ASSERT_EQ(w->personalCentre->标签5->text().toStdString(), a.name);
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "1");
    ChoiceAnswers choice; // nothing to save: no question
    Entry(w->菜单, "注   销")->trigger();
    TK_ASSERT_EVENTUALLY(!w, 5000);
    EXPECT_TRUE(choice.asked().empty());
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "0");
    // The log-in window's start-up runs again: connected, the panel uncovered, the name filled in.
    LoginWindow* login = nullptr;
    // The log-in window must exist and have its connection status picture hidden.
    TK_ASSERT_EVENTUALLY((login = TopLevel<LoginWindow>()) && !login->图片框_连接状态->isVisible(), 10000);
    EXPECT_EQ(login->编辑框_登录账号->text().toStdString(), a.name);
    // The password box is left empty after a log-out.
    EXPECT_TRUE(login->编辑框_登录密码->text().isEmpty());

    QTest::keyClicks(login->编辑框_登录密码, QString::fromStdString(a.password));
    QTest::mouseClick(login->按钮_登录, Qt::LeftButton);
    MainWindow* back = nullptr;
    TK_ASSERT_EVENTUALLY((back = TopLevel<MainWindow>()) != nullptr, 10000);
    back->时钟1->stop();
    EXPECT_EQ(UserField(*s_gateway, a.name, kZxColumn), "1");
}

TEST_F(MainWindowLeaving, TheCollectorRemembersItsChoicesAcrossARestart) {
    AppState app;
    PointAt(app, s_gateway->baseUrl(), searchHost());
    {
        // The first window is destroyed at the end of this block, before the second is built, so
        // the second reads only what was stored.
        MainWindow first(app);
        CollectorPage& c = *first.collector;
        c.编辑框3->setText(U("连衣裙 女"));
        c.编辑框4->setText("100");
        c.编辑框5->setText("10");
        c.编辑框6->setText("50");
        c.编辑框7->setText("20");
        c.编辑框8->setText("300");
        c.编辑框9->setText("2");
        c.编辑框10->setText("5");
        c.单选框2->setChecked(true);
        c.选择框1->setChecked(true);
        c.选择框2->setChecked(false); // 标题 off
        c.选择框6->setChecked(true);  // 月销量 on
    }
    MainWindow second(app);
    CollectorPage& c = *second.collector;
    EXPECT_EQ(c.编辑框3->text(), U("连衣裙 女"));
    const std::pair<EditBox*, const char*> boxes[] = {{c.编辑框4, "100"}, {c.编辑框5, "10"}, {c.编辑框6, "50"},
                                                       {c.编辑框7, "20"},  {c.编辑框8, "300"}, {c.编辑框9, "2"},
                                                       {c.编辑框10, "5"}};
    for (const auto& [box, text] : boxes) EXPECT_EQ(box->text(), text) << box->objectName().toStdString();
    EXPECT_TRUE(c.单选框2->isChecked());
    EXPECT_TRUE(c.选择框1->isChecked());
    QStringList ticked;
    for (QCheckBox* box : c.分组框4->findChildren<QCheckBox*>())
        if (box->isChecked()) ticked << box->text();
    // The ticked export boxes in findChildren order: the defaults, with 标题 removed and 月销量 added.
    EXPECT_EQ(ticked, QStringList({U("价格"), U("佣金比例"), U("佣金"), U("月销量"), U("商品链接")}));
}

TEST_F(MainWindowLeaving, TheSaveDialogStartsInTheLastFolderWithTheKeywordAndTheDate) {
    AppState app;
    PointAt(app, s_gateway->baseUrl(), searchHost());
    MainWindow w(app);
    ProductRecord row;
    row[ColNumber] = "1";
    row[ColTitle] = "t";
    w.collector->products()->append(row);
    QStringList suggested;
    QString answer;
    // The hook records each suggested path and answers with answer; the first answer is empty, a
    // cancel.
    SetSaveFileHook([&](const QString&, const QString& name) {
        suggested << name;
        return answer;
    });
    MessageRecorder rec;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // No folder used yet and an empty keyword: the suggestion is the documents folder with a
    // default name and today's date.
    w.collector->SaveProducts(); // cancelled
    const QString folder = QString::fromStdString(tempPath("exports"));
    ASSERT_TRUE(QDir().mkpath(folder));
    answer = folder + "/first.txt";
    // Spaces and characters that are not allowed in file names are dropped from the keyword, so
    // this suggests T恤男. A cancel does not change the folder, so it is still the documents folder.
    w.collector->编辑框3->setText(U(" T恤/男:*?\"<>|. "));
    w.collector->SaveProducts();
    EXPECT_EQ(rec.lastUtf8(), "保存成功！");
    // After the successful save into folder, the next suggestion starts there.
    w.collector->编辑框3->setText(U("T恤"));
    w.collector->SaveProducts();
    SetSaveFileHook({});
    ASSERT_EQ(suggested.size(), 3);
    EXPECT_EQ(suggested[0], QDir(documents).filePath(U("商品_") + day + ".txt"));
    EXPECT_EQ(suggested[1], QDir(documents).filePath(U("T恤男_") + day + ".txt"));
    EXPECT_EQ(suggested[2], QDir(folder).filePath(U("T恤_") + day + ".txt"));
    // The name is keyword_yyyyMMdd.txt for whatever date is given.
    EXPECT_EQ(w.collector->suggestedFileName(QDate(2026, 12, 13)), U("T恤_20261213.txt"));
}

TEST_F(MainWindowLeaving, TheMoreButtonOpensTheListsMenu) {
    AppState app;
    PointAt(app, s_gateway->baseUrl(), searchHost());
    MainWindow w(app);
    w.show();
    w.showCollector();
    CollectorPage& c = *w.collector;
    EXPECT_EQ(c.按钮_更多->text(), U("更多"));
    EXPECT_TRUE(c.按钮_更多->isVisible());
    // The start button keeps its place; 更多 sits right of it, inside the tab's left column.
    EXPECT_EQ(c.图片框_采集->geometry(), QRect(30, 315, 200, 30));
    EXPECT_LE(c.按钮_更多->geometry().right(), c.商品列表框->geometry().left());
    EXPECT_GE(c.按钮_更多->geometry().left(), c.图片框_采集->geometry().right());
    QTest::mouseClick(c.按钮_更多, Qt::LeftButton);
    // The menu opens after the click has been processed, so its visibility is awaited.
    TK_ASSERT_EVENTUALLY(c.采集菜单->isVisible(), 2000);
    for (const char* entry : {"开放平台设置", "登录阿里妈妈", "导出列", "停止采集"})
        EXPECT_NE(Entry(c.采集菜单, entry), nullptr) << entry;
    // The 导出列 entry opens the extras' column menu as its submenu.
    EXPECT_EQ(Entry(c.采集菜单, "导出列")->menu(), c.extras()->列菜单);
    // Hidden so the popup does not stay open after the test.
    c.采集菜单->hide();
}

} // namespace
