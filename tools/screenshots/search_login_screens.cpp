/*
 * Shoots the search service's log-in states against a sample-search server whose page 3 refuses as
 * if the log-in had run out. After logging in through a gateway fixture, it opens the main window
 * and waits for the search log-in state to be known. A five-page run then stops at the refusal;
 * the shots are taken from the collector and the personal centre. It then opens the log-in
 * browser, waits for the page, fills the form by script and shoots it. The file's Save adds to
 * g_failed under g_out. The hooks are reset before the browser part, and cookies are cleared at
 * the end.
 */
#include "search_login_screens.h"

#include "shots.h"

#include "accounts/accounts.h"
#include "net/pump.h"
#include "net/cookie_file.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/search_login_browser.h"
#include "ui/search_login_panel.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <functional>

namespace {

int g_failed = 0;
QString g_out;

// Adds 1 to g_failed for each file that could not be written.
void Save(const QImage& image, const char* name) { g_failed += tk::shots::Save(image, g_out, name); }

// Polls every 50 ms until done holds or ms has passed. It returns done() once more at the end, so
// a condition that turned true during the last pump still counts. With ms of zero or less, it only
// checks once.
bool WaitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms && !done(); waited += 50) tk::WaitPumping(50);
    return done();
}

// Blocks until the script's callback has run, or for 10 s. The script's result is not used.
void RunScript(QWebEngineView* view, const QString& script) {
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant&) { done = true; });
    WaitFor([&] { return done; }, 10000);
}

} // namespace

int SaveSearchLoginScreens(const QString& dir) {
    g_out = dir;
    tk::test::GatewayFixture gateway;
    tk::test::ServerProcess search;
    // Page 3 answers as a service whose log-in has run out; the log-in page is served as with --require-login.
    if (!gateway.start() ||
        !search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--nologin-page", "3"})) {
        std::fprintf(stderr, "search log-in shots: servers did not start\n");
        return 1;
    }
    gateway.admin({"users", "add", "qinghe2024", "Passw0rd", "qinghe@example.cn"});
    tk::AppState app;
    app.settings.gatewayBase = gateway.baseUrl();
    app.settings.probeUrl = search.baseUrl();
    app.settings.searchHost = search.hostPort();
    app.settings.webSite = search.baseUrl();
    app.settings.pictureServer = "http://" + search.hostPort();
    app.settings.searchLoginUrl = "http://" + search.hostPort() + "/login";
    app.gateway = tk::ConnectGateway(app, app.settings.gatewayBase, app.settings.gatewayPage,
                                     app.settings.gatewaySymbols, 1, 1);
    // Returns before any hook is set, so there is nothing to reset.
    if (tk::LogIn(app, "qinghe2024", "Passw0rd") != tk::LogInOutcome::Success) return 1;

    tk::SetOpenUrlHook([](const QUrl&) {});
    // Attempts to open the search log-in do nothing while the shots run.
    tk::SetSearchLoginOpenHook([](const tk::ClientSettings&) {});
    tk::MessageRecorder quiet;
    tk::MainWindow* w = tk::MainWindow::open(app);
    w->时钟1->stop();
    for (int i = 0; i < 100 && !w->carousel->时钟2->isActive(); ++i) tk::WaitPumping(100);
    // Waits up to 5 s for the state to leave Unknown, then goes on either way.
    WaitFor([&] { return w->searchLogin->state() != tk::SearchLoginState::Unknown; }, 5000);

    w->showCollector();
    w->collector->编辑框3->setText(QString::fromUtf8("连衣裙"));
    // Five pages, so the run reaches page 3, where the server answers with the refusal.
    w->collector->编辑框10->setText("5");
    w->collector->StartCollection();
    // The text is the last recorded message, drawn with a Warning icon whatever icon was recorded.
    Save(tk::shots::WithMessageBox(*w, {quiet.last().text, tk::MessageIcon::Warning, {}}), "main-nologin-message.png");
    Save(w->grab().toImage(), "main-nologin-state.png");
    w->showPersonalCentre();
    Save(w->grab().toImage(), "main-personal-search-login.png");
    delete w;
    // Reset before the browser part, which does not go through the main window.
    tk::SetSearchLoginOpenHook({});
    tk::SetOpenUrlHook({});

    // The browser at the log-in page, the form filled in.
    QPointer<tk::SearchLoginBrowser> browser = new tk::SearchLoginBrowser(app.settings);
    browser->show();
    bool loaded = false;
    // Each loadFinished overwrites loaded, so a failed load leaves it false and the wait runs its
    // full 30 s.
    QObject::connect(browser->view(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    if (!WaitFor([&] { return loaded; }, 30000)) {
        std::fprintf(stderr, "search log-in shots: the log-in page did not load\n");
        delete browser.data();
        // The shots that failed so far, plus one for the page that did not load.
        return g_failed + 1;
    }
    // Fills the fields with ids name and password in the served page.
    RunScript(browser->view(), "document.getElementById('name').value='qinghe2024';"
                               "document.getElementById('password').value='demo';");
    tk::WaitPumping(500); // the page paints the typed values
    Save(browser->grab().toImage(), "search-login-browser.png");
    delete browser.data();
    // Run after the browser is gone and before the later screen functions.
    tk::ClearCookieStore();
    return g_failed;
}
