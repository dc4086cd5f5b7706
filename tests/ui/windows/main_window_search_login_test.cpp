// The collector against a search service that wants a log-in: the reason instead of the completion message,
// the rows kept, the log-in browser offered; the log-in state in the title band and the personal centre's
// card, and the last run kept across restarts.
#include "collect/last_run.h"
#include "collect/search_login.h"
#include "ui/windows/main_window_support.h"
#include "ui/search_login_panel.h"

#include <QDir>
#include <QLabel>
#include <QTest>

using namespace tk;
using namespace tk::test;

namespace {

// Converts a UTF-8 literal for comparison with widget text; message-box text is compared through
// Gbk(...) instead.
QString U(const char* s) { return QString::fromUtf8(s); }

// Each test gets its own AppState and message recorder; the window exists only after openOn, and
// browserOpened counts every call of the log-in open hook.
struct SearchLoginWindow : MainWindowSuite {
    AppState app;
    std::unique_ptr<MainWindow> w;
    MessageRecorder messages;
    int browserOpened = 0;

    void SetUp() override {
        // The hook is installed before any window exists so every open is counted; the stored last
        // run is deleted so each test starts with no record, as the first check of the restart
        // test expects.
        SetSearchLoginOpenHook([this](const ClientSettings&) { ++browserOpened; });
        ::unlink(DefaultLastRunPath().c_str());
    }
    // The window is destroyed while the hook is still installed; only then is the hook cleared and
    // the base TearDown run, which deletes any other top-level borderless windows and the
    // collector's settings file.
    void TearDown() override {
        w.reset();
        SetSearchLoginOpenHook({});
        MainWindowSuite::TearDown();
    }
    // PointAt puts the probe, pictures, web site and log-in address on the same host as the
    // search. A second call builds the new window before the old one is released.
    void openOn(const std::string& host) {
        PointAt(app, s_gateway->baseUrl(), host);
        w = std::make_unique<MainWindow>(app);
        w->show();
        QTest::mouseClick(w->超级按钮_淘客采集, Qt::LeftButton);
    }
    // The assertions that follow run straight after the click, so these tests rely on the
    // collection having ended by the time mouseClick returns.
    void run(const char* keyword, const char* pages) {
        w->collector->编辑框3->setText(U(keyword));
        w->collector->编辑框10->setText(pages);
        QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    }
};

} // namespace

// "--nologin-page 3" makes the sample search refuse from page 3 on. Of the 5 pages asked for, the
// 100 rows already collected stay, and the run ends in exactly one warning instead of the
// completion message.
TEST_F(SearchLoginWindow, ARefusalOnPage3KeepsTheRowsSaysWhyAndOffersTheBrowser) {
    ServerProcess search;
    ASSERT_TRUE(StartSampleSearch(search, {"--nologin-page", "3"})) << search.error();
    openOn(search.hostPort());
    // An empty keyword still collects, so the refusal comes from the page number alone.
    run("", "5");
    EXPECT_EQ(w->collector->products()->count(), 100) << "pages 1 and 2 stay in the list";
    ASSERT_EQ(messages.count(), 1u) << messages.lastUtf8();
    EXPECT_EQ(messages.last().text, Gbk("阿里妈妈登录已失效，请重新登录阿里妈妈后再采集"));
    EXPECT_EQ(messages.last().icon, MessageIcon::Warning);
    EXPECT_EQ(browserOpened, 1);
    EXPECT_FALSE(w->collector->collecting());
    EXPECT_TRUE(w->collector->按钮_采集->isEnabled());
    EXPECT_EQ(w->searchLogin->标签_阿里妈妈状态->text(), U("阿里妈妈：未登录"));
    // SetUp deleted the stored file, so these values can only come from this run.
    const LastRun last = LoadLastRun();
    EXPECT_EQ(last.products, 100);
    EXPECT_TRUE(last.loginNeeded);
}

// A keyword that matches nothing gives empty pages, not a refusal: the completion message for 0
// products, and no browser.
TEST_F(SearchLoginWindow, EmptyPagesStillEndWithTheCompletionMessage) {
    openOn(searchHost());
    run("zzqqxxnothing", "3");
    EXPECT_EQ(w->collector->products()->count(), 0);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.last().text, CollectionDoneMessage(0));
    EXPECT_EQ(browserOpened, 0);
}

// Three separate controls lead to the same hook, one call each, so the count is 3.
TEST_F(SearchLoginWindow, TheMenuEntryTheLinkAndTheCardButtonOpenTheBrowser) {
    openOn(searchHost());
    w->searchLogin->登录阿里妈妈->trigger();
    QTest::mouseClick(w->searchLogin->超级链接框_登录阿里妈妈, Qt::LeftButton);
    QTest::mouseClick(w->searchLogin->按钮_登录阿里妈妈, Qt::LeftButton);
    EXPECT_EQ(browserOpened, 3);
}

// Each host gives one outcome: the suite's search is logged in, "--require-login" is not, and port
// 1 on loopback has no listener, so it cannot be reached.
TEST_F(SearchLoginWindow, TheStateShownAfterOpeningComesFromTheService) {
    ServerProcess wantsLogIn;
    ASSERT_TRUE(StartSampleSearch(wantsLogIn, {"--require-login"})) << wantsLogIn.error();
    struct Case {
        std::string host;
        const char* shown;
    } cases[] = {
        {searchHost(), "阿里妈妈：已登录"},
        {wantsLogIn.hostPort(), "阿里妈妈：未登录"},
        {"127.0.0.1:1", "阿里妈妈：无法连接"},
    };
    for (const Case& c : cases) {
        openOn(c.host);
        // Right after opening, the label still shows the fetching text, so the check does not
        // finish while the window is being built.
        EXPECT_EQ(w->searchLogin->标签_阿里妈妈登录->text(), U("阿里妈妈：获取中……"));
        w->searchLogin->checkState();
        // Polls at most 100 × 50 ms = 5 s and stops as soon as the label changes; on a timeout the
        // next check fails on the fetching text.
        for (int i = 0; i < 100 && w->searchLogin->标签_阿里妈妈登录->text() == U("阿里妈妈：获取中……"); ++i)
            QTest::qWait(50);
        EXPECT_EQ(w->searchLogin->标签_阿里妈妈登录->text(), U(c.shown)) << c.host;
        EXPECT_EQ(w->searchLogin->标签_阿里妈妈状态->text(), U(c.shown)) << c.host;
        // Releasing the window here means only one window exists when the next case opens its own.
        w.reset();
    }
}

TEST_F(SearchLoginWindow, TheLastRunAndItsFileAreKeptAcrossRestarts) {
    openOn(searchHost());
    // No record is shown yet because SetUp deleted the stored last run.
    EXPECT_EQ(w->searchLogin->标签_上次采集->text(), U("暂无采集记录"));
    run("T恤", "1");
    ASSERT_GT(w->collector->products()->count(), 0);
    // The pushed path is the answer the save dialog gets; the reopened card must show the same
    // path after 保存到.
    SaveFileAnswers dialog;
    const QString saved = QString::fromStdString(tempPath("last-run.txt"));
    dialog.push(saved);
    // Ticked here so that the save has at least this column chosen, whatever defaults apply.
    w->collector->选择框2->setChecked(true);
    QTest::mouseClick(w->collector->按钮_保存, Qt::LeftButton);
    // The count is read before the window goes, because the card in the new window must show this
    // exact number.
    const int count = w->collector->products()->count();
    w.reset();

    openOn(searchHost()); // a new window reads what the old one kept
    const QString card = w->searchLogin->标签_上次采集->text();
    EXPECT_TRUE(card.contains(U("关键词：T恤"))) << card.toStdString();
    EXPECT_TRUE(card.contains(U("商品：") + QString::number(count) + U(" 个"))) << card.toStdString();
    EXPECT_TRUE(card.contains(U("保存到：") + saved)) << card.toStdString();
    // The card sits on page 0 of 选择夹_功能, to the right of the personal centre's box (10, 10, 500,
    // 510): 510 + 10 = 520, and 520 + 420 = 940 fits inside the 950-wide window.
    EXPECT_EQ(w->searchLogin->分组框_阿里妈妈->geometry(), QRect(520, 10, 420, 510));
    EXPECT_EQ(w->searchLogin->分组框_阿里妈妈->parentWidget(), w->选择夹_功能->page(0));
}
