// A window closed from outside (what the window system sends for the close button, the taskbar or Alt+F4)
// while one of its handlers waits: the handler stops at its next step, the window is freed once the handler
// has unwound, and nothing touches freed memory (the asan preset checks that part). Where the close ends the
// process, the client runs in a child: this same binary, told by its environment what to do.
#include "net/pump.h"
#include "ui/windows/main_window_support.h"
#include "support/fake_gateway.h"
#include "support/loopback_http.h"
#include "ui/client_run.h"
#include "ui/login_window.h"
#include "ui/update_window.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace tk;
using namespace tk::test;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The close a window manager sends: through the platform window, as a spontaneous close event.
void CloseFromOutside(QWidget* w) {
    if (QWindow* h = w->windowHandle())
        h->close();
    else
        w->close();
}

void CloseLater(QWidget* w, int ms) {
    QPointer<QWidget> p(w);
    QTimer::singleShot(ms, [p] {
        if (p) CloseFromOutside(p);
    });
}

// Messages keep being swallowed after a test's own hook is done (a real box would wait for a click).
void QuietMessages() {
    SetMessageHook([](const ShownMessage&) {});
}

// Notes whether a window was freed before the handler under test had returned: that is the fault itself, seen
// without a sanitizer (which would see the use of the freed window after it).
class FreeWatch {
public:
    explicit FreeWatch(QWidget* w) : m_window(w) {
        QObject::connect(w, &QObject::destroyed, [state = m_state] {
            if (!state->handlerReturned) state->freedEarly = true;
        });
    }
    QPointer<QWidget> window() const { return m_window; }
    void handlerReturned() { m_state->handlerReturned = true; }
    bool freedEarly() const { return m_state->freedEarly; }

private:
    struct State {
        bool handlerReturned = false;
        bool freedEarly = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QPointer<QWidget> m_window;
};

template <class T> int Staying() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && !t->beingDestroyed()) ++n;
    return n;
}

// A gateway that answers the client's statements as a small database would, and holds the answers to the
// statements that contain a given text for a while.
class HoldingGateway {
public:
    HoldingGateway() {
        m_fake.setAnswer([this](const FakeGateway::Statement& s) { return answer(s); });
    }
    std::string baseUrl() const { return m_fake.baseUrl(); }
    void hold(std::string containing, int ms) {
        std::lock_guard<std::mutex> g(m_lock);
        m_holdText = std::move(containing);
        m_holdMs = ms;
    }
    void setSetupRows(bool present, std::string version = "1.001") {
        std::lock_guard<std::mutex> g(m_lock);
        m_setupPresent = present;
        m_version = std::move(version);
    }
    bool saw(const std::string& text) const {
        for (const auto& s : m_fake.statements())
            if (s.sql && s.sql->find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::string answer(const FakeGateway::Statement& s) {
        std::string holdText, version;
        int holdMs = 0;
        bool setup = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            holdText = m_holdText, holdMs = m_holdMs, setup = m_setupPresent, version = m_version;
        }
        const std::string sql = s.sql.value_or("");
        if (!holdText.empty() && sql.find(holdText) != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        if (s.command == 1) return "0";
        if (sql.find("from Setup") != std::string::npos)
            return setup ? "id[xW|Col]a[xW|Col]b[xW|Col]ver[xW|Col]e[xW|Col]url[xW|Col]sw[xW|Col]notice[xW|Row]1[xW|Col]"
                           "x[xW|Col]x[xW|Col]" + version + "[xW|Col]x[xW|Col]http://127.0.0.1:1/new.bin[xW|Col]1[xW|Col]n"
                         : "";
        // Registration's existence checks find nothing; every other users query finds the one account.
        if (sql.find("where username=") != std::string::npos && sql.find(" and ") == std::string::npos)
            return "id";
        if (sql.find("where email=") != std::string::npos) return "id";
        return "id[xW|Col]username[xW|Col]password[xW|Col]email[xW|Col]ip[xW|Col]c6[xW|Col]c7[xW|Col]c8[xW|Col]"
               "dj[xW|Col]zx[xW|Col]zxkey[xW|Row]7[xW|Col]tester[xW|Col]secret1[xW|Col]t@example.cn[xW|Col]"
               "127.0.0.1[xW|Col][xW|Col][xW|Col][xW|Col]0[xW|Col]1[xW|Col]KEY";
    }

    mutable std::mutex m_lock;
    std::string m_holdText;
    int m_holdMs = 0;
    bool m_setupPresent = true;
    std::string m_version = "1.001";
    FakeGateway m_fake;
};

struct WindowLifetime : ::testing::Test {
    HoldingGateway gateway;
    AppState app;
    MessageRecorder messages;
    OpenedUrls opened;
    int stayingBefore = BorderlessWindow::stayingCount();

    void SetUp() override {
        PointAt(app, gateway.baseUrl(), "127.0.0.1:1");
        app.settings.probeUrl = gateway.baseUrl();
        ASSERT_TRUE(Connect(app));
    }
    void TearDown() override {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<BorderlessWindow*>(w)) windows.emplace_back(w);
        for (auto& w : windows) delete w.data();
        FlushDeletes();
    }
    // Called right after the handler returned: the window was not freed under it, has gone for good now, and no
    // other window took its place.
    void expectGone(FreeWatch& watch) {
        watch.handlerReturned();
        EXPECT_FALSE(watch.freedEarly()) << "freed while its handler was still running";
        FlushDeletes();
        EXPECT_TRUE(watch.window().isNull());
        EXPECT_EQ(BorderlessWindow::stayingCount(), stayingBefore);
        EXPECT_EQ(Staying<MainWindow>(), 0);
        EXPECT_EQ(Staying<UpdateWindow>(), 0);
    }
};

// ---------------------------------------------------------------------------------------------------------
// The log-in window

TEST_F(WindowLifetime, BootstrapRetryEndsWithItsWindow) {
    // No Setup row: the bootstrap retries every 3 s; the window goes during the first wait, the row comes back.
    gateway.setSetupRows(false);
    auto* w = new LoginWindow(app);
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    CloseLater(w, 400);
    QTimer::singleShot(1500, [this] { gateway.setSetupRows(true, "1.002"); });
    EXPECT_EQ(w->onCreated(), BootstrapOutcome::Abandoned);
    expectGone(watch);
    EXPECT_EQ(messages.count(), 0u) << messages.lastUtf8(); // neither the outdated message nor another
}

TEST_F(WindowLifetime, StartUpMessagesWithTheirWindowClosedUnderThem) {
    // The offline and the outdated message during start-up, each answered after the window was closed.
    for (const bool offline : {true, false}) {
        SCOPED_TRACE(offline ? "offline" : "outdated");
        if (offline) app.settings.probeUrl = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/";
        else app.settings.probeUrl = gateway.baseUrl();
        gateway.setSetupRows(true, "1.002");
        auto* w = new LoginWindow(app);
        FreeWatch watch(w);
    QPointer<QWidget> guard(w);
        SetMessageHook([guard](const ShownMessage&) {
            if (guard) CloseFromOutside(guard);
        });
        const BootstrapOutcome outcome = w->onCreated();
        QuietMessages();
        EXPECT_EQ(outcome, BootstrapOutcome::Abandoned);
        expectGone(watch);
    }
}

TEST_F(WindowLifetime, LogInRegisterAndRecoverStopWhenTheirWindowGoes) {
    struct Case {
        const char* what;
        const char* heldText;
        std::function<void(LoginWindow&)> start;
    } cases[] = {
        {"log-in", "password=", [](LoginWindow& w) {
             w.编辑框_登录账号->setText("tester");
             w.编辑框_登录密码->setText("secret1");
             QTest::mouseClick(w.按钮_登录, Qt::LeftButton);
         }},
        {"register", "where username=", [](LoginWindow& w) {
             w.showRegisterPanel();
             w.编辑框_注册账号->setText("newcomer1");
             w.编辑框_注册密码->setText("secret99");
             w.编辑框_注册邮箱->setText("n@example.cn");
             QTest::mouseClick(w.按钮_注册, Qt::LeftButton);
         }},
        {"recover", "where username=", [](LoginWindow& w) {
             w.showRecoverPanel();
             w.编辑框_找回账号->setText("tester");
             w.编辑框_找回邮箱->setText("t@example.cn");
             QTest::mouseClick(w.按钮_找回, Qt::LeftButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        gateway.hold(c.heldText, 1500);
        auto* w = new LoginWindow(app);
        w->show();
        FreeWatch watch(w);
    QPointer<QWidget> guard(w);
        CloseLater(w, 300);
        c.start(*w); // returns once the held answer has come and the handler has unwound
        expectGone(watch);
        EXPECT_EQ(messages.count(), 0u) << messages.lastUtf8();
        EXPECT_TRUE(opened.urls.empty()); // no main window opened its web site
    }
    gateway.hold("", 0);
}

TEST_F(WindowLifetime, ClosedWhileIdleGoesAtOnceAndRefusesLateHandlers) {
    auto* w = new LoginWindow(app);
    w->show();
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    CloseFromOutside(w);
    EXPECT_TRUE(w->beingDestroyed());
    w->logIn(); // a queued click that arrives after the close does nothing
    EXPECT_EQ(messages.count(), 0u);
    expectGone(watch);
}

// ---------------------------------------------------------------------------------------------------------
// The main window

struct MainWindowLifetime : WindowLifetime {
    std::unique_ptr<LoopbackHttpServer> search;
    std::atomic<int> pageMs{0};
    // These tests are about the window going at awkward moments: asked about unsaved rows, it goes without them.
    ChoiceAnswers leaving;

    void SetUp() override {
        WindowLifetime::SetUp();
        for (int i = 0; i < 20; ++i) leaving.push(1);
        search = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& r) {
            if (r.target.find("/items/search.json") == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pageMs.load()));
                return HttpReply{R"({"data":{"pageList":[{"title":"<span class=H>a</span>","zkPrice":1,)"
                                R"("tkRate":2,"tkCommFee":0.02,"totalNum":3,"biz30day":4,"nick":"n",)"
                                R"("auctionId":"5","auctionUrl":"http://x/5"}]}})",
                                {}};
            }
            return HttpReply{"", {}};
        });
        const std::string host = "127.0.0.1:" + std::to_string(search->port());
        app.settings.searchHost = host;
        app.settings.pictureServer = "http://" + host;
        app.settings.webSite = "http://" + host + "/";
        app.currentUserId = "7";
    }
    MainWindow* open() {
        MainWindow* w = MainWindow::open(app);
        w->时钟1->stop(); // the heartbeat's endings have tests of their own
        return w;
    }
};

TEST_F(MainWindowLifetime, PasswordChangeStopsWhenItsWindowGoes) {
    MainWindow* w = open();
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    messages.clear();
    gateway.hold("set `password`", 1500);
    w->showPasswordPage();
    w->passwordPage->编辑框_原始密码->setText("secret1");
    w->passwordPage->编辑框_修改密码->setText("secret22");
    w->passwordPage->编辑框_确认密码->setText("secret22");
    CloseLater(w, 300);
    QTest::mouseClick(w->passwordPage->按钮_密码修改, Qt::LeftButton);
    expectGone(watch);
    EXPECT_EQ(messages.count(), 0u) << messages.lastUtf8();
    EXPECT_TRUE(gateway.saw("`zx`=0")); // the close wrote the offline state
    gateway.hold("", 0);
}

TEST_F(MainWindowLifetime, RunStopsWhenItsWindowGoesDuringAPage) {
    MainWindow* w = open();
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    messages.clear();
    pageMs = 1500;
    w->showCollector();
    w->collector->编辑框10->setText("3");
    CloseLater(w, 300);
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    expectGone(watch);
    EXPECT_EQ(messages.count(), 0u) << messages.lastUtf8(); // no completion message
    // (The window's log-in check at opening is a search too, for page 1.)
    int later = 0;
    for (const HttpRequest& r : search->requests())
        later += r.target.rfind("/items/search.json", 0) == 0 && r.target.find("toPage=1") == std::string::npos;
    EXPECT_EQ(later, 0); // never page 2 or 3
}

TEST_F(MainWindowLifetime, SaveDialogAndCompletionMessageWithTheirOwnerGone) {
    // The completion message owned by the window: the window is closed while the box is up.
    MainWindow* w = open();
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    messages.clear();
    w->showCollector();
    w->collector->编辑框10->setText("1");
    SetMessageHook([guard](const ShownMessage&) {
        if (guard) CloseFromOutside(guard);
    });
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    QuietMessages();
    expectGone(watch);

    // The save dialog: the window is closed while the dialog is up, and the dialog then names a file.
    MainWindow* w2 = open();
    FreeWatch watch2(w2);
    QPointer<QWidget> guard2(w2);
    w2->showCollector();
    w2->collector->编辑框10->setText("1");
    QTest::mouseClick(w2->collector->按钮_采集, Qt::LeftButton);
    ASSERT_EQ(w2->collector->products()->count(), 1);
    w2->collector->选择框2->setChecked(true);
    const std::filesystem::path file = tk::test::tempPath("lifetime-save.txt"); // this process's own
    std::filesystem::remove(file);
    messages.clear();
    SetSaveFileHook([guard2, file](const QString&, const QString&) {
        if (guard2) CloseFromOutside(guard2);
        return QString::fromStdString(file.string());
    });
    QTest::mouseClick(w2->collector->按钮_保存, Qt::LeftButton);
    SetSaveFileHook({});
    expectGone(watch2);
    EXPECT_FALSE(std::filesystem::exists(file)); // the handler stopped before writing
    EXPECT_EQ(messages.count(), 0u) << messages.lastUtf8();
}

TEST_F(MainWindowLifetime, UpdateDuringARunDestroysTheWindowUnderTheRun) {
    // "更   新" with a newer version while a page is loading: the update window opens, the main window goes
    // while its run waits, and the run ends quietly when the page arrives.
    MainWindow* w = open();
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    messages.clear();
    gateway.setSetupRows(true, "1.002");
    pageMs = 1200;
    w->showCollector();
    w->collector->编辑框10->setText("3");
    QTimer::singleShot(300, [guard] {
        if (!guard) return;
        auto* main = static_cast<MainWindow*>(guard.data());
        QList<QAction*> entries = main->菜单->actions();
        for (QAction* a : entries)
            if (a->text() == U("更   新")) a->trigger();
    });
    QTest::mouseClick(w->collector->按钮_采集, Qt::LeftButton);
    watch.handlerReturned();
    EXPECT_FALSE(watch.freedEarly()) << "freed under its own run";
    FlushDeletes();
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(Staying<UpdateWindow>(), 1);
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.lastUtf8(), "发现新版本，请立刻更新") << messages.lastUtf8();
}

// ---------------------------------------------------------------------------------------------------------
// The update window

TEST_F(WindowLifetime, UpdateWindowClosedDuringItsDownload) {
    std::atomic<bool> release{false};
    LoopbackHttpServer files([&](const HttpRequest& r) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)r;
        return HttpReply{std::string(4096, 'x'), {}};
    });
    app.latestVersion = "1.002";
    app.downloadUrl = files.baseUrl() + "new.bin";
    UpdateWindow* w = UpdateWindow::open(app);
    FreeWatch watch(w);
    QPointer<QWidget> guard(w);
    QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
    CloseFromOutside(w);
    watch.handlerReturned(); // none of its handlers waits here: the download's own threads go on
    WaitPumping(300);
    release = true;
    WaitPumping(3500); // the download's events (and the failure or success steps) come after the window went
    expectGone(watch);
}

// ---------------------------------------------------------------------------------------------------------
// Whole processes: the start routine and the menus' exits.

const char* const kChildRole = "TK_LIFETIME_CHILD";
const char* const kChildGateway = "TK_LIFETIME_GATEWAY";
const char* const kChildProbe = "TK_LIFETIME_PROBE";

// The child. Skipped in an ordinary run.
TEST(WindowLifetimeChild, Runs) {
    const QByteArray role = qgetenv(kChildRole);
    if (role.isEmpty()) GTEST_SKIP() << "runs only as the child of the process tests";
    AppState app;
    PointAt(app, qgetenv(kChildGateway).toStdString(), "127.0.0.1:1");
    app.settings.probeUrl = qgetenv(kChildProbe).toStdString();
    auto closeLogIn = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<LoginWindow*>(w)) CloseFromOutside(w);
    };
    if (role == "close-during-retry") QTimer::singleShot(500, closeLogIn);
    if (role == "close-during-message") SetMessageHook([&](const ShownMessage&) { closeLogIn(); });
    if (role == "exit-from-login-menu" || role == "exit-from-main-menu") {
        QTimer::singleShot(300, [role] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* login = qobject_cast<LoginWindow*>(w)) {
                    if (role == "exit-from-login-menu") {
                        login->menu()->actions().at(0)->trigger(); // "退   出"
                        return;
                    }
                    login->编辑框_登录账号->setText("tester");
                    login->编辑框_登录密码->setText("secret1");
                    QTest::mouseClick(login->按钮_登录, Qt::LeftButton);
                }
        });
        QTimer::singleShot(2500, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* main = qobject_cast<MainWindow*>(w))
                    for (QAction* a : main->菜单->actions())
                        if (a->text() == U("退   出")) a->trigger();
        });
    }
    OpenedUrls opened;
    const int code = RunClient(app);
    std::printf("ended %d\n", code);
    std::fflush(stdout);
    std::_Exit(code); // as the client would: nothing of the test runner runs after the client ended
}

struct ProcessCase {
    const char* role;
    bool setupRow;   // the gateway has its Setup row
    bool reachable;  // the probe answers
    const char* zx;  // an update of the online state the gateway must have seen, or ""
};

class WindowLifetimeProcess : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(WindowLifetimeProcess, EndsTheProcessCleanly) {
    const ProcessCase& c = GetParam();
    HoldingGateway gateway;
    gateway.setSetupRows(c.setupRow);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildRole, c.role);
    env.insert(kChildGateway, QString::fromStdString(gateway.baseUrl()));
    env.insert(kChildProbe, QString::fromStdString(c.reachable ? gateway.baseUrl()
                                                               : "http://127.0.0.1:" + std::to_string(unusedPort()) + "/"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WindowLifetimeChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the process outlived its windows";
    const std::string out = child.readAllStandardOutput().toStdString();
    const std::string err = child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(child.exitCode(), 0) << out << err;
    if (*c.zx) {
        EXPECT_TRUE(gateway.saw(c.zx)) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WindowLifetimeProcess,
    ::testing::Values(ProcessCase{"close-during-retry", false, true, ""},
                      ProcessCase{"close-during-message", true, false, ""}, // the offline message
                      ProcessCase{"exit-from-login-menu", true, true, ""},
                      ProcessCase{"exit-from-main-menu", true, true, "`zx`=0"}),
    [](const ::testing::TestParamInfo<ProcessCase>& info) {
        std::string n = info.param.role;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

} // namespace
