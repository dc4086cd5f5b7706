#pragma once
#include "app/app_state.h"
#include "collect/search_login.h"
#include "ui/page_kit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QNetworkCookie;
class QWebEngineProfile;
class QWebEngineView;

namespace tk {

// Asks the search service on a worker whether the store's cookies are logged in and hands the answer to
// receiver->apply on the GUI thread, unless the receiver has gone meanwhile.
template <class Receiver>
void ProbeSearchLoginFor(Receiver* receiver, void (Receiver::*apply)(SearchLoginState), std::string host) {
    page::RunThenOnGuiThread(
        receiver, [host = std::move(host)] { return ProbeSearchLogin(host); },
        [apply](Receiver& r, SearchLoginState state) { (r.*apply)(state); });
}

// "登录阿里妈妈": the search service's log-in page in an embedded browser. Cookies of the service's domains go
// both ways between the browser and the persistent cookie store; once a search with the store's cookies is
// answered instead of refused, the window reports "登录成功" and closes itself.
class SearchLoginBrowser : public QWidget {
    Q_OBJECT
public:
    explicit SearchLoginBrowser(const ClientSettings& settings, QWidget* parent = nullptr);
    ~SearchLoginBrowser() override;

    QWebEngineView* view() const { return m_view; }
    QWebEngineProfile* profile() const { return m_profile; }
    const std::vector<std::string>& cookieDomains() const { return m_domains; }

    // Asks the service now whether the store's cookies are a log-in (on a worker; the answer comes back here).
    void checkLogin();

signals:
    void loggedIn();

private:
    void seedCookies();
    void takeCookie(const QNetworkCookie& cookie);
    void applyCheck(SearchLoginState state);

    ClientSettings m_settings;
    std::vector<std::string> m_domains;
    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_view = nullptr;
    QTimer m_settle;           // a burst of cookies is checked once, when it has settled
    bool m_newCookies = false; // the service set a cookie since the window opened
    bool m_checking = false;
    bool m_done = false;
};

// The caption and the success message (UTF-8).
inline constexpr const char* kSearchLoginTitle = "登录阿里妈妈";
inline constexpr const char* kSearchLoginDone = "登录成功";

// The browser's profile folder under the user's data folder.
QString SearchLoginProfilePath();

} // namespace tk
