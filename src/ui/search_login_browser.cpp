/*
 * Runs the search service's log-in page in an embedded browser whose cookies for the service's
 * domains are kept in step with the persistent cookie store. On opening, seedCookies copies the
 * store's matching cookies into the browser before the page loads; after that, every cookie the
 * browser adds is written to the store unless it is one of those echoed back. A new cookie, or a
 * page that finishes loading after one, restarts a 300 ms single-shot timer, so a burst of cookies
 * is probed only once. The probe runs on a worker, and applyCheck closes the window only when the
 * service answers logged-in and a cookie came in while the window was open.
 */
#include "ui/search_login_browser.h"

#include "net/cookie_file.h"
#include "text/encoding.h"
#include "ui/message_box.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QNetworkCookie>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <thread>

namespace tk {

QString SearchLoginProfilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("browser"));
}

SearchLoginBrowser::SearchLoginBrowser(const ClientSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settings(settings),
      m_domains(ServiceCookieDomains(settings.searchHost, settings.searchLoginUrl)) {
    setObjectName(QStringLiteral("SearchLoginBrowser"));
    setWindowTitle(QString::fromUtf8(kSearchLoginTitle));
    resize(960, 680);

    // A profile of its own under the data folder. Its cookies are not kept by the browser: the cookie store
    // is the one place the log-in lives, so that "taoke-cli cookies clear" really logs out.
    m_profile = new QWebEngineProfile(QStringLiteral("search-login"), this);
    m_profile->setPersistentStoragePath(SearchLoginProfilePath());
    m_profile->setCachePath(SearchLoginProfilePath() + QStringLiteral("/cache"));
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    m_view = new QWebEngineView(this);
    m_view->setObjectName(QStringLiteral("浏览框_登录"));
    // The page is built on this profile rather than the default one, so its cookie traffic passes
    // through this profile's cookie store.
    m_view->setPage(new QWebEnginePage(m_profile, m_view));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    // Each new cookie restarts the timer, so the check waits for 300 ms without new cookies.
    connect(&m_settle, &QTimer::timeout, this, [this] { checkLogin(); });
    QWebEngineCookieStore* cookies = m_profile->cookieStore();
    connect(cookies, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) { takeCookie(c); });
    connect(m_view, &QWebEngineView::loadFinished, this, [this] {
        // A finished load only restarts the wait once a cookie has arrived; opening with an
        // existing log-in starts no probe.
        if (m_newCookies) m_settle.start();
    });
    // Seeded before the first load so the first request already carries the stored log-in.
    seedCookies();
    m_view->load(QUrl(QString::fromStdString(m_settings.searchLoginUrl)));
}

SearchLoginBrowser::~SearchLoginBrowser() {
    // The page must go before its profile.
    delete m_view;
    m_view = nullptr;
}

void SearchLoginBrowser::seedCookies() {
    QWebEngineCookieStore* store = m_profile->cookieStore();
    for (const CookieRecord& c : StoreCookies()) {
        // Cookies of other domains in the store stay out of the browser.
        if (!IsServiceCookieDomain(c.domain, m_domains)) continue;
        QNetworkCookie cookie(QByteArray::fromStdString(c.name), QByteArray::fromStdString(c.value));
        QString host = QString::fromStdString(c.domain);
        // The host is built without the leading dot. A subdomain cookie gets ".host" as its
        // domain; any other cookie is left host-only and takes its host from the origin URL.
        if (host.startsWith(QLatin1Char('.'))) host.remove(0, 1);
        if (c.includeSubdomains) cookie.setDomain(QLatin1Char('.') + host); // else host-only, from the origin
        cookie.setPath(QString::fromStdString(c.path));
        cookie.setSecure(c.secure);
        cookie.setHttpOnly(c.httpOnly);
        // An expiry of 0 marks a session cookie, which is left without an expiration date.
        if (c.expires != 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
        // The origin's scheme follows the secure flag, so secure cookies are set for an https
        // origin.
        store->setCookie(cookie,
                         QUrl((c.secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host + "/"));
    }
}

void SearchLoginBrowser::takeCookie(const QNetworkCookie& cookie) {
    if (!IsServiceCookieDomain(cookie.domain().toStdString(), m_domains)) return;
    CookieRecord record;
    record.domain = cookie.domain().toStdString();
    // A leading dot means the cookie covers subdomains, the same rule seedCookies applies in
    // reverse.
    record.includeSubdomains = cookie.domain().startsWith(QLatin1Char('.'));
    // An empty path is stored as "/".
    record.path = cookie.path().isEmpty() ? "/" : cookie.path().toStdString();
    record.secure = cookie.isSecure();
    record.httpOnly = cookie.isHttpOnly();
    // Session cookies are stored with expiry 0, which seedCookies reads back as a session cookie.
    record.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    record.name = cookie.name().toStdString();
    record.value = cookie.value().toStdString();
    // The store's own cookies echo back once they are in the browser: they are not a new log-in.
    const auto bare = [](std::string d) { return d.empty() || d.front() != '.' ? d : d.substr(1); };
    for (const CookieRecord& known : StoreCookies())
        if (known.name == record.name && known.value == record.value && known.path == record.path &&
            bare(known.domain) == bare(record.domain))
            return;
    // Saved at once, because the probe asks with the store's cookies; m_newCookies marks a log-in
    // made in this window.
    PutCookies({record});
    SaveCookieStore();
    m_newCookies = true;
    m_settle.start();
}

void SearchLoginBrowser::checkLogin() {
    // Only one probe runs at a time. A timer that fires while one is out is dropped, and nothing
    // is probed after the window has finished.
    if (m_checking || m_done) return;
    m_checking = true;
    // The answer comes back to applyCheck on the GUI thread, or is dropped if the window has gone.
    ProbeSearchLoginFor(this, &SearchLoginBrowser::applyCheck, m_settings.searchHost);
}

void SearchLoginBrowser::applyCheck(SearchLoginState state) {
    m_checking = false;
    // An existing log-in shown on opening is left on screen; the window ends a log-in made in it.
    if (m_done || state != SearchLoginState::LoggedIn || !m_newCookies) return;
    m_done = true;
    emit loggedIn();
    hide();
    // The check after ShowMessage covers the window having been destroyed while the message was
    // up.
    QPointer<SearchLoginBrowser> self(this);
    ShowMessage({Gbk(kSearchLoginDone), MessageIcon::Information, {}});
    // Deleting the window fires destroyed, on which the panel probes the state again.
    if (self) self->deleteLater();
}

} // namespace tk
