#pragma once
#include "app/app_state.h"
#include "collect/collection.h"
#include "collect/last_run.h"
#include "collect/search_login.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;

namespace tk {

class HyperlinkLabel;
class OwnerDrawnButton;
class PictureBox;
class PopupMenu;
class SearchLoginBrowser;
class TransparentLabel;

// Opens the log-in browser. Tests record instead of starting a web engine.
using SearchLoginOpenHook = std::function<void(const ClientSettings&)>;
void SetSearchLoginOpenHook(SearchLoginOpenHook hook);

// The main window's part of the search service's log-in: the state and link in the title band, the entry in
// "采集菜单", the card in the personal centre's right half (log-in state, button, the last run), and the
// browser they open.
class SearchLoginPanel : public QObject {
    Q_OBJECT
public:
    SearchLoginPanel(AppState& app, QWidget* titleBand, QWidget* personalPage, PopupMenu* listMenu);
    ~SearchLoginPanel() override;

    // Asks the service on a worker whether the store holds a log-in; the state shows when the answer comes.
    void checkState();
    void showState(SearchLoginState state);
    SearchLoginState state() const { return m_state; }

    // A run ended: the state it proved and the last run kept for the card.
    void runEnded(const CollectOutcome& outcome, const std::string& keywordGbk, bool webSearch = true);
    // The rows of the last run were saved to path.
    void productsSaved(const QString& path);
    const LastRun& lastRun() const { return m_lastRun; }

    void openBrowser();
    SearchLoginBrowser* browser() const;

    // Title band
    TransparentLabel* 标签_阿里妈妈状态 = nullptr;
    HyperlinkLabel* 超级链接框_登录阿里妈妈 = nullptr;
    // Personal centre, right half
    QGroupBox* 分组框_阿里妈妈 = nullptr;
    QLabel* 标签_阿里妈妈 = nullptr;
    QLabel* 标签_阿里妈妈登录 = nullptr;
    PictureBox* 图片框_登录阿里妈妈 = nullptr;
    OwnerDrawnButton* 按钮_登录阿里妈妈 = nullptr;
    QLabel* 标签_上次采集标题 = nullptr;
    QLabel* 标签_上次采集 = nullptr;
    // 采集菜单
    QAction* 登录阿里妈妈 = nullptr;

private:
    void showLastRun();

    AppState& m_app;
    SearchLoginState m_state = SearchLoginState::Unknown;
    bool m_known = false;
    LastRun m_lastRun;
    QPointer<SearchLoginBrowser> m_browser;
};

// Texts of the state (UTF-8).
QString SearchLoginStateText(SearchLoginState state, bool known);

} // namespace tk
