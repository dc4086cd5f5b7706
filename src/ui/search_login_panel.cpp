/*
 * Builds the main window's controls for logging in to the search service and keeps them all
 * showing the same state. The link in the title band, the button on the personal page and the
 * entry in the collect menu all call openBrowser, which a test hook can replace; opening again
 * only brings back the window that is already up. The state shown is set by three callers: a
 * worker probe through checkState, the browser's loggedIn signal, and runEnded, which also records
 * and saves the last run that productsSaved later completes with its file. Whenever the browser is
 * destroyed, the state is probed again.
 */
#include "ui/search_login_panel.h"

#include "text/encoding.h"
#include "ui/png_image.h"
#include "ui/search_login_browser.h"
#include "ui/widgets.h"

#include <QAction>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>

#include <thread>

namespace tk {

namespace {
// Empty unless a test sets it; while empty, openBrowser builds the real browser.
SearchLoginOpenHook g_openHook;
} // namespace

void SetSearchLoginOpenHook(SearchLoginOpenHook hook) {
    g_openHook = std::move(hook);
}

QString SearchLoginStateText(SearchLoginState state, bool known) {
    // Shown until the first answer arrives, whatever the state holds.
    if (!known) return U("阿里妈妈：获取中……");
    switch (state) {
    case SearchLoginState::LoggedIn:
        return U("阿里妈妈：已登录");
    case SearchLoginState::LoggedOut:
        return U("阿里妈妈：未登录");
    // Unknown, like any value the switch does not list, falls through to the cannot-connect text.
    case SearchLoginState::Unknown:
        break;
    }
    return U("阿里妈妈：无法连接");
}

SearchLoginPanel::SearchLoginPanel(AppState& app, QWidget* titleBand, QWidget* personalPage, PopupMenu* listMenu)
    : m_app(app) { // owned by the main window, like its pages
    // Right of the logo and title, above the page buttons and the progress line: it moves none of them.
    TK_PLACE(标签_阿里妈妈状态, TransparentLabel, titleBand, 560, 48, 250, 30);
    标签_阿里妈妈状态->setTextColor(Qt::white);
    标签_阿里妈妈状态->setFont(UiFont(13));
    标签_阿里妈妈状态->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TK_PLACE(超级链接框_登录阿里妈妈, HyperlinkLabel, titleBand, 820, 48, 110, 30);
    超级链接框_登录阿里妈妈->setText(U(kSearchLoginTitle));
    超级链接框_登录阿里妈妈->setFont(UiFont(13));
    超级链接框_登录阿里妈妈->setStyleSheet(QStringLiteral("color: white;"));
    超级链接框_登录阿里妈妈->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(超级链接框_登录阿里妈妈, &HyperlinkLabel::leftButtonDown, this, [this] { openBrowser(); });

    TK_PLACE(分组框_阿里妈妈, QGroupBox, personalPage, 520, 10, 420, 510);
    QWidget* g = 分组框_阿里妈妈;
    QFont heading = UiFont(13);
    heading.setBold(true);
    TK_PLACE(标签_阿里妈妈, QLabel, g, 5, 9, 200, 24);
    标签_阿里妈妈->setText(U("  ● 阿里妈妈"));
    TK_PLACE(标签_阿里妈妈登录, QLabel, g, 40, 50, 340, 30);
    标签_阿里妈妈登录->setFont(UiFont(14));
    TK_PLACE(图片框_登录阿里妈妈, PictureBox, g, 40, 95, 200, 30);
    图片框_登录阿里妈妈->setPicture(Picture(QStringLiteral("button_frame_200.png")));
    // Placed 1 pixel inside the 200 x 30 frame picture, whose edge stays visible around the 198 x
    // 28 button.
    TK_PLACE(按钮_登录阿里妈妈, OwnerDrawnButton, 图片框_登录阿里妈妈, 1, 1, 198, 28);
    按钮_登录阿里妈妈->setText(U(kSearchLoginTitle));
    connect(按钮_登录阿里妈妈, &QAbstractButton::clicked, this, [this] { openBrowser(); });
    TK_PLACE(标签_上次采集标题, QLabel, g, 5, 160, 200, 24);
    标签_上次采集标题->setText(U("  ● 上次采集"));
    TK_PLACE(标签_上次采集, QLabel, g, 40, 195, 360, 160);
    标签_上次采集->setFont(UiFont(13));
    标签_上次采集->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    标签_上次采集->setWordWrap(true);
    // Plain text, so a keyword or path is shown as written and never read as markup.
    标签_上次采集->setTextFormat(Qt::PlainText);
    for (QLabel* h : {标签_阿里妈妈, 标签_上次采集标题}) {
        h->setFont(heading);
        h->setStyleSheet(QStringLiteral("color: #0b7a6f;"));
    }

    登录阿里妈妈 = listMenu->addEntry(U(kSearchLoginTitle), [this] { openBrowser(); });

    // The last run is read from disk, so the card shows the previous session's run. Both state
    // labels start on the fetching text because m_known is false.
    m_lastRun = LoadLastRun();
    标签_阿里妈妈状态->setText(SearchLoginStateText(m_state, m_known));
    标签_阿里妈妈登录->setText(SearchLoginStateText(m_state, m_known));
    showLastRun();
}

SearchLoginPanel::~SearchLoginPanel() {
    // The browser is made without a parent, so the panel deletes it; the QPointer is null once the
    // browser has closed itself.
    if (m_browser) delete m_browser.data();
}

void SearchLoginPanel::checkState() {
    // The answer reaches showState on the GUI thread, or is dropped if the panel has gone.
    ProbeSearchLoginFor(this, &SearchLoginPanel::showState, m_app.settings.searchHost);
}

void SearchLoginPanel::showState(SearchLoginState state) {
    m_state = state;
    m_known = true;
    标签_阿里妈妈状态->setText(SearchLoginStateText(state, true));
    标签_阿里妈妈登录->setText(SearchLoginStateText(state, true));
}

void SearchLoginPanel::runEnded(const CollectOutcome& outcome, const std::string& keywordGbk, bool webSearch) {
    // A refused log-in proves logged out, and rows found by a web search prove logged in. A run
    // with no rows and no refusal, or one that is not a web search, leaves the state as it was.
    if (outcome.loginNeeded)
        showState(SearchLoginState::LoggedOut);
    else if (outcome.collected > 0 && webSearch)
        showState(SearchLoginState::LoggedIn);
    // The file stays empty until productsSaved fills it in.
    m_lastRun = LastRun{LastRunTimeNow(), GbkToUtf8(keywordGbk), outcome.collected, {}, outcome.loginNeeded};
    SaveLastRun(m_lastRun);
    showLastRun();
}

void SearchLoginPanel::productsSaved(const QString& path) {
    // With no run recorded, a saved path has no record to join.
    if (m_lastRun.when.empty()) return;
    m_lastRun.file = path.toStdString();
    SaveLastRun(m_lastRun);
    showLastRun();
}

void SearchLoginPanel::showLastRun() {
    if (m_lastRun.when.empty()) {
        标签_上次采集->setText(U("暂无采集记录"));
        return;
    }
    QString text = U("时间：") + QString::fromStdString(m_lastRun.when) + "\n" + U("关键词：") +
                   (m_lastRun.keyword.empty() ? U("（无）") : QString::fromStdString(m_lastRun.keyword)) + "\n" +
                   U("商品：") + QString::number(m_lastRun.products) + U(" 个");
    // The note is added to the product count line, for example "商品：0 个（阿里妈妈登录已失效）".
    if (m_lastRun.loginNeeded) text += U("（阿里妈妈登录已失效）");
    text += "\n" + U("保存到：") + (m_lastRun.file.empty() ? U("未保存") : QString::fromStdString(m_lastRun.file));
    标签_上次采集->setText(text);
}

SearchLoginBrowser* SearchLoginPanel::browser() const {
    return m_browser.data();
}

void SearchLoginPanel::openBrowser() {
    // With a hook set, no web engine is started at all.
    if (g_openHook) {
        g_openHook(m_app.settings);
        return;
    }
    // A browser that is still open is brought to the front instead of being opened a second time.
    if (m_browser) {
        m_browser->show();
        m_browser->raise();
        m_browser->activateWindow();
        return;
    }
    m_browser = new SearchLoginBrowser(m_app.settings);
    // Closing destroys the window and clears the QPointer, so the next open builds a fresh one.
    m_browser->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_browser, &SearchLoginBrowser::loggedIn, this, [this] { showState(SearchLoginState::LoggedIn); });
    // However the browser went (its own "登录成功", or closed by the user right after submitting), the store
    // may hold a log-in now: the state is asked for again.
    connect(m_browser, &QObject::destroyed, this, [this] { checkState(); });
    m_browser->show();
}

} // namespace tk
