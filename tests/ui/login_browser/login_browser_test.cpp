// The log-in browser through a real Qt WebEngine view against sample-search's /login: the form filled by script,
// the cookie lands in the store (and its file), the window closes itself with "登录成功", and a collection then
// gets products instead of the refusal.
#include "net/pump.h"
#include "collect/collection.h"
#include "collect/search_login.h"
#include "net/cookie_file.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/search_login_browser.h"
#include "ui/search_login_panel.h"
#include "ui/widgets.h"

#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <functional>

using namespace tk;

namespace {

// Counts the products a collection hands it and keeps nothing else, so collect() can report a
// run's size; clear() sets the count back to 0.
struct Rows : ProductSink {
    int n = 0;
    void clear() override { n = 0; }
    int rowCount() const override { return n; }
    void addProduct(const ProductRecord&) override { ++n; }
};

// Polls `done` every 50 ms while pumping events, so signals and script callbacks can arrive, and
// checks once more after the budget so a condition met in the last pump still counts; with ms =
// 30000 that is up to 600 pumps before it returns false.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        WaitPumping(50);
    }
    return done();
}

// Runs a script in the page and waits for its result (as text).
QString RunScript(QWebEngineView* view, const QString& script) {
    // Filled in from the script's callback; if no answer comes within 10 s the empty string is
    // returned.
    QString result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    WaitFor([&] { return done; }, 10000);
    return result;
}

class LoginBrowser : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port; hostPort() then gives the one really bound, and
    // both the search host and the log-in page are built from it. The cookie store is cleared
    // before it is opened on this test's file.
    void SetUp() override {
        ASSERT_TRUE(m_search.start(test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--require-login"}))
            << m_search.error();
        m_settings.searchHost = m_search.hostPort();
        m_settings.searchLoginUrl = "http://" + m_search.hostPort() + "/login";
        m_storeFile = test::tempPath("cookies.txt");
        ClearCookieStore();
        OpenPersistentCookieStore(m_storeFile);
    }
    // Undoes SetUp in reverse: the persistent file is closed first, then the in-memory store is
    // emptied.
    void TearDown() override {
        ClosePersistentCookieStore();
        ClearCookieStore();
    }
    // One run of two pages with a pause that does nothing; the outcome is kept in m_lastRun for
    // the loginNeeded checks, and the count is 0 when the service refuses and 100 once logged in.
    int collect() {
        CollectRequest request;
        request.searchHost = m_settings.searchHost;
        request.conditions.lastPage = "2";
        request.pause = [](int) {};
        Rows rows;
        JsonDocument doc;
        m_lastRun = CollectProducts(request, rows, doc);
        return rows.n;
    }

    test::ServerProcess m_search;
    ClientSettings m_settings;
    std::string m_storeFile;
    CollectOutcome m_lastRun;
};

TEST_F(LoginBrowser, AFormLogInLandsInTheStoreAndTheWindowClosesItself) {
    // The refused run first shows that no log-in cookie is held yet.
    EXPECT_EQ(collect(), 0);
    EXPECT_TRUE(m_lastRun.loginNeeded) << "without a log-in the service refuses";

    MessageRecorder messages;
    QPointer<SearchLoginBrowser> browser = new SearchLoginBrowser(m_settings);
    browser->show();
    bool loaded = false;
    // `loaded` becomes true only on a successful load, so a failed load runs the wait out to its
    // 30 s and fails.
    QObject::connect(browser->view(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000)) << "the log-in page did not load";
    EXPECT_EQ(browser->windowTitle(), QString::fromUtf8("登录阿里妈妈"));

    // The trailing 'sent' gives the script a value, so RunScript's callback has a result to
    // report.
    RunScript(browser->view(), "document.getElementById('name').value='张三';"
                               "document.getElementById('password').value='demo';"
                               "document.getElementById('signin').click(); 'sent'");
    // The QPointer goes null only when the browser is deleted, which is how the window closing
    // itself is seen.
    ASSERT_TRUE(WaitFor([&] { return browser.isNull(); }, 30000)) << "the window did not close itself";
    ASSERT_EQ(messages.count(), 1u);
    EXPECT_EQ(messages.last().text, Gbk("登录成功"));

    QFile file(QString::fromStdString(m_storeFile));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\tcookie2\tdemo-")) << "the log-in cookie reached the store's file";
    EXPECT_EQ(collect(), 100);
    EXPECT_FALSE(m_lastRun.loginNeeded);
}

TEST_F(LoginBrowser, AnExistingLogInShowsAsLoggedInAndTheWindowStays) {
    // The cookie is stored before the browser opens, and the run of 100 products shows the service
    // accepts it.
    PutCookies({CookieRecord{"127.0.0.1", false, "/", false, 0, "cookie2", "demo-6c69", true}});
    ASSERT_EQ(collect(), 100);

    MessageRecorder messages;
    QPointer<SearchLoginBrowser> browser = new SearchLoginBrowser(m_settings);
    browser->show();
    // Each poll is itself a script round trip that may wait up to 10 s inside the outer 30 s.
    ASSERT_TRUE(WaitFor(
        [&] { return RunScript(browser->view(), "document.getElementById('done') ? 'yes' : 'no'") == "yes"; },
        30000))
        << "the page should show the log-in the store already held";
    EXPECT_NE(RunScript(browser->view(), "document.body.innerText").indexOf(QString::fromUtf8("已登录：li")), -1);
    // Gives a self-close time to happen if it were going to, so the next check means something.
    WaitPumping(800);
    EXPECT_FALSE(browser.isNull()) << "nothing new was logged in: the window stays for the user";
    EXPECT_EQ(messages.count(), 0u);
    delete browser.data();
}

TEST_F(LoginBrowser, TheMainWindowsStateFollowsTheStoreHoweverTheBrowserWent) {
    // The form was sent and its cookie stored, but the user closed the browser before it could say "登录成功":
    // the state in the main window is asked for again when the browser goes.
    AppState app;
    // The panel starts at LoggedOut, so a later LoggedIn can only come from the state being asked
    // for again.
    app.settings = m_settings;
    QWidget band, personal;
    PopupMenu menu(QStringLiteral("menu"));
    SearchLoginPanel panel(app, &band, &personal, &menu);
    panel.showState(SearchLoginState::LoggedOut);
    panel.openBrowser();
    QPointer<SearchLoginBrowser> browser = panel.browser();
    ASSERT_TRUE(browser);
    // The cookie reaches the store while the browser is open and no 登录成功 has been said.
    PutCookies({CookieRecord{"127.0.0.1", false, "/", false, 0, "cookie2", "demo-6c69", true}});
    // Closed from the event loop, as the user's click on the window's close button is.
    QTimer::singleShot(0, browser.data(), [browser] { browser->close(); });
    ASSERT_TRUE(WaitFor([&] { return browser.isNull(); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return panel.state() == SearchLoginState::LoggedIn; }, 10000));
    EXPECT_EQ(panel.标签_阿里妈妈状态->text(), QString::fromUtf8("阿里妈妈：已登录"));
}

// Each of the two inputs is reduced to its registrable domain; a cookie domain belongs when it
// equals one of them or is a subdomain, with or without a leading dot, and a mere text suffix that
// does not start at a dot boundary does not count.
TEST(ServiceCookieDomains, TheRegistrableDomainsOfTheSearchHostAndTheLogInPage) {
    const auto domains = ServiceCookieDomains("pub.alimama.com", "https://login.taobao.com/member/login.jhtml");
    ASSERT_EQ(domains, (std::vector<std::string>{"alimama.com", "taobao.com"}));
    struct Case {
        const char* cookieDomain;
        bool belongs;
    } cases[] = {{".alimama.com", true}, {"pub.alimama.com", true}, {".login.taobao.com", true},
                 {"alimama.com.evil.cn", false}, {"notalimama.com", false}, {".tmall.com", false}};
    for (const Case& c : cases) EXPECT_EQ(IsServiceCookieDomain(c.cookieDomain, domains), c.belongs) << c.cookieDomain;
    // For an IP address the port is dropped and the address is kept whole, and only the exact
    // address matches.
    EXPECT_EQ(ServiceCookieDomains("127.0.0.1:8090", "http://127.0.0.1:8090/login"),
              std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(IsServiceCookieDomain("27.0.0.1", {"127.0.0.1"}));
    EXPECT_FALSE(IsServiceCookieDomain("1.127.0.0.1", {"127.0.0.1"})) << "an address has no subdomains";
}

} // namespace
