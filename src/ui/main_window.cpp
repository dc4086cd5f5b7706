/*
 * Provides helpers for opening URLs through a replaceable hook, turning pipe-separated file
 * filters into Qt's form and asking for a save path, and then the main window. The window has a
 * title band whose buttons select one of three pages: the personal centre with its ad carousel and
 * password page, the collector, and the library, each kept in a unique_ptr. A timer starts a
 * heartbeat every 5 s; the online check is run on a copy of the app state, and its result goes
 * through m_heartbeat, which decides whether to rearm, stop or end the session. Exit, log-out and
 * close all ask the collector first and write the offline state before the window goes.
 */
#include "ui/main_window.h"

#include "accounts/accounts.h"
#include "ui/about_window.h"
#include "ui/collapse.h"
#include "ui/login_window.h"
#include "ui/message_box.h"
#include "ui/page_kit.h"
#include "ui/search_login_panel.h"
#include "ui/update_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>


namespace tk {

namespace {
const char* const kCaption = "青禾淘客";
const char* const kMenuButton = "● ● ●";
const char* const kMenuHint = "菜单";
const char* const kPersonalButton = "个人中心";
const char* const kCollectorButton = "淘客采集";
const char* const kMenuTitle = "菜单";
const char* const kMenuAbout = "关   于";
const char* const kMenuUpdate = "更   新";
const char* const kMenuMinimise = "最小化";
const char* const kMenuLogOut = "注   销";
const char* const kMenuExit = "退   出";

constexpr int kHeartbeatMs = 5000;

// The hook is empty by default; once one is set, OpenInBrowser hands every URL to it instead of
// the desktop services.
OpenUrlHook g_openUrlHook;

} // namespace

void SetOpenUrlHook(OpenUrlHook hook) { g_openUrlHook = std::move(hook); }

void OpenInBrowser(const QUrl& url) {
    if (g_openUrlHook) {
        g_openUrlHook(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

// Pieces are read in description/pattern pairs, and semicolons between patterns become spaces.
// "Text|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*.*)". A last unpaired piece is
// dropped, and an empty filter yields an empty string.
QString QtFileFilter(const QString& pipeFilter) {
    const QStringList pieces = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString description = pieces[i];
        QString patterns = pieces[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already ends with its patterns in brackets is what Qt reads as is.
        if (description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString ChooseSaveFile(QWidget* owner, const QString& initialDirectory, const QString& title, const QString& filter,
                       int filterIndex, bool keepDirectory) {
    // The current directory is recorded before the dialog, used as the starting folder when none
    // is given, and put back afterwards unless keepDirectory is set.
    const QString remembered = QDir::currentPath();
    const QString directory = initialDirectory.isEmpty() ? remembered : initialDirectory;
    const QString caption = title.isEmpty() ? U(kSaveDialogTitle) : title;
    const QString filters = QtFileFilter(filter.isEmpty() ? U(kSaveDialogFilter) : filter);
    (void)filterIndex; // the first filter, which is what index 1 (and 0) names, is the dialog's own default
    const QString path = AskSaveFileName(owner, caption, directory, filters);
    if (!keepDirectory) QDir::setCurrent(remembered);
    return path;
}

// ---------------------------------------------------------------------------------------------------------
MainWindow::MainWindow(AppState& app, QWidget* parent) : BorderlessWindow(parent), m_app(app) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(U(kCaption));
    setGeometry(50, 50, 950, 700);
    // In Qt style sheets "tk--EditBox" is how the class tk::EditBox is selected; the rules reach
    // every edit box inside this window.
    setStyleSheet(QStringLiteral(
        "tk--EditBox { border: 1px solid #cfd8dc; border-radius: 3px; background: white; }"
        "tk--EditBox:focus { border: 1px solid #129e8f; }"
        "tk--EditBox:disabled { background: #f2f5f6; color: #8a96a3; }"
        "QGroupBox { border: 1px solid #d5dde3; border-radius: 4px; margin-top: 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #0b7a6f; }"
        "QGroupBox:disabled { color: #8a96a3; }"
        "QCheckBox { spacing: 3px; } QRadioButton { spacing: 4px; }"));
    buildTitleArea();
    // 120 pixels of band plus 530 of pages gives the 650-pixel height that onCreated resizes the
    // window to.
    TK_PLACE(选择夹_功能, PageControl, this, 0, 120, 950, 530);
    选择夹_功能->setPageCount(3);

    personalCentre = std::make_unique<PersonalCentrePage>(*this, app, 选择夹_功能->page(0));
    // The heartbeat timer gets no period here; onCreated starts it at 5000 ms.
    时钟1 = new QTimer(personalCentre->分组框_个人中心);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    onSignal(时钟1, &QTimer::timeout, [this] { Heartbeat(); });
    PageControl* personalPages = personalCentre->选择夹_个人中心;
    carousel = std::make_unique<AdCarousel>(*this, app, personalPages->page(0));
    passwordPage = std::make_unique<PasswordPage>(*this, app, personalPages->page(1), personalPages);
    personalPages->showPage(0);

    // The collector and the library share the progress label in the band, so buildTitleArea must
    // have run before either is made.
    collector = std::make_unique<CollectorPage>(*this, app, 选择夹_功能->page(1), 标签_采集进度);
    library = std::make_unique<LibraryPage>(*this, 选择夹_功能->page(2), 标签_采集进度, app.settings.openApiUrl);
    选择夹_功能->showPage(0);
    buildMenu();
    collector->buildListMenu();
    // The search panel is made last; it takes the collector's 采集菜单, which comes after
    // buildListMenu.
    searchLogin = std::make_unique<SearchLoginPanel>(m_app, 外形框_导航, 选择夹_功能->page(0), collector->采集菜单);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildTitleArea() {
    TK_PLACE(外形框_导航, ShapeBox, this, 0, 0, 950, 120);
    外形框_导航->setPicture(Picture(QStringLiteral("banner_950.png")));
    外形框_导航->setDragsWindow(true);
    TK_PLACE(图片框_LOGO, PictureBox, 外形框_导航, 5, 5, 20, 20);
    图片框_LOGO->setPicture(Picture(QStringLiteral("logo.png")));
    图片框_LOGO->setAttribute(Qt::WA_TransparentForMouseEvents);
    TK_PLACE(标签_标题, TransparentLabel, 外形框_导航, 30, 0, 80, 30);
    标签_标题->setText(U(kCaption));
    标签_标题->setTextColor(Qt::white);
    QFont nameFont = UiFont(14);
    nameFont.setBold(true);
    标签_标题->setFont(nameFont);

    TK_PLACE(超级按钮_菜单, OwnerDrawnButton, 外形框_导航, 905, 0, 45, 30);
    超级按钮_菜单->setStyle(OwnerDrawnButton::Style::Band);
    超级按钮_菜单->setText(U(kMenuButton));
    超级按钮_菜单->setSecondText(U(kMenuHint));
    超级按钮_菜单->setFont(UiFont(8));
    onSignal(超级按钮_菜单, &QAbstractButton::clicked, [this] { popUpMenu(); });

    TK_PLACE(超级按钮_个人中心, OwnerDrawnButton, 外形框_导航, 0, 85, 150, 35);
    超级按钮_个人中心->setStyle(OwnerDrawnButton::Style::Band);
    超级按钮_个人中心->setText(U(kPersonalButton));
    超级按钮_个人中心->setSelected(true);
    onSignal(超级按钮_个人中心, &QAbstractButton::clicked, [this] { showPersonalCentre(); });
    TK_PLACE(超级按钮_淘客采集, OwnerDrawnButton, 外形框_导航, 150, 85, 150, 35);
    超级按钮_淘客采集->setStyle(OwnerDrawnButton::Style::Band);
    超级按钮_淘客采集->setText(U(kCollectorButton));
    onSignal(超级按钮_淘客采集, &QAbstractButton::clicked, [this] { showCollector(); });
    TK_PLACE(超级按钮_商品库, OwnerDrawnButton, 外形框_导航, 300, 85, 150, 35);
    超级按钮_商品库->setStyle(OwnerDrawnButton::Style::Band);
    超级按钮_商品库->setText(U(kLibraryButton));
    onSignal(超级按钮_商品库, &QAbstractButton::clicked, [this] { showLibrary(); });

    // Beside the page buttons, so that a long run can be followed from any page.
    TK_PLACE(标签_采集进度, TransparentLabel, 外形框_导航, 460, 85, 470, 35);
    标签_采集进度->setTextColor(Qt::white);
    标签_采集进度->setFont(UiFont(13));
    标签_采集进度->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    标签_采集进度->hide();
}

void MainWindow::buildMenu() {
    菜单 = new PopupMenu(U(kMenuTitle), this);
    菜单->setObjectName(U(kMenuTitle));
    菜单->addEntry(U(kMenuAbout), [this] { ShowAbout(m_app, this); });
    菜单->addEntry(U(kMenuUpdate), [this] { CheckForUpdate(m_app, *this); });
    菜单->addSeparator();
    菜单->addEntry(U(kMenuMinimise), [this] { showMinimized(); });
    菜单->addEntry(U(kMenuLogOut), [this] { logOut(); });
    菜单->addEntry(U(kMenuExit), [this] { exitFromMenu(); });
}

MainWindow* MainWindow::open(AppState& app) {
    auto* w = new MainWindow(app);
    w->show();
    w->onCreated();
    return w;
}

// onCreated runs only after show(); FillAccountInfo can wait, so the scope is tested again before
// the pages, the carousel and the browser are touched.
void MainWindow::onCreated() {
    const HandlerScope scope(this);
    if (!scope) return;
    giveDropShadow();
    resize(width(), 650);
    SetTimerPeriod(*时钟1, kHeartbeatMs);
    personalCentre->FillAccountInfo();
    if (!scope) return;
    选择夹_功能->showPage(0);
    carousel->LoadAdPictures();
    searchLogin->checkState();
    OpenInBrowser(QUrl(QString::fromStdString(m_app.settings.webSite)));
}

// ---------------------------------------------------------------------------------------------------------
// Heartbeat

void MainWindow::Heartbeat() {
    // The check reads only values written before the heartbeat started; it gets its own copy of them.
    auto snapshot = std::make_shared<const AppState>(m_app);
    // The first callable runs the check on the copied state; the second receives its result
    // together with the window and passes it to applyOnlineCheck.
    page::RunThenOnGuiThread(
        this, [snapshot] { return CheckOnline(*snapshot); },
        [](MainWindow& window, OnlineCheck check) { window.applyOnlineCheck(check); });
}

void MainWindow::applyOnlineCheck(OnlineCheck check) {
    const HandlerScope scope(this);
    if (!scope) return;
    // m_heartbeat turns each check into a step: Rearm restarts the 5 s period, End closes the
    // session, and any other kind returns with the timer left as it is.
    const HeartbeatStep step = m_heartbeat.onCheck(check);
    if (step.kind == HeartbeatStep::Kind::Rearm) SetTimerPeriod(*时钟1, kHeartbeatMs);
    if (step.kind != HeartbeatStep::Kind::End) return;
    // The timer is stopped before the message, so no further check starts while the message waits.
    SetTimerPeriod(*时钟1, 0);
    ShowMessage(step.message, step.messageOwnedByMainWindow ? this : nullptr);
    // Closed while the message waited: the close has written the offline state and the window is going.
    if (!scope) return;
    // The online flag is cleared only when the step asks for it, and before the client exits.
    if (step.clearOnlineFlag) SetOnlineState(m_app, 0);
    CollapseAndExit(this, 40);
}

// ---------------------------------------------------------------------------------------------------------
// Pages

void MainWindow::showPersonalCentre() {
    // Each page method selects its own band button and deselects the other two, so exactly one
    // stays marked.
    超级按钮_个人中心->setSelected(true);
    选择夹_功能->showPage(0);
    超级按钮_淘客采集->setSelected(false);
    超级按钮_商品库->setSelected(false);
}

void MainWindow::showCollector() {
    超级按钮_淘客采集->setSelected(true);
    选择夹_功能->showPage(1);
    超级按钮_个人中心->setSelected(false);
    超级按钮_商品库->setSelected(false);
}

void MainWindow::showLibrary() {
    超级按钮_商品库->setSelected(true);
    选择夹_功能->showPage(2);
    超级按钮_个人中心->setSelected(false);
    超级按钮_淘客采集->setSelected(false);
    // The library is told each time its page is shown, not only the first time.
    library->shown();
}

void MainWindow::showPasswordPage() {
    // Inner page 1 of the personal centre holds the password form; focus goes to the old-password
    // edit.
    personalCentre->选择夹_个人中心->showPage(1);
    passwordPage->编辑框_原始密码->setFocus();
}

// ---------------------------------------------------------------------------------------------------------
// Menus and the end

void MainWindow::popUpMenu() { 菜单->popUpAtMouse(); }

void MainWindow::exitFromMenu() {
    const HandlerScope scope(this);
    if (!scope) return;
    // mayLeave can wait on the user, so the scope is checked after it as well as before.
    if (!collector->mayLeave() || !scope) return;
    SetOnlineState(m_app, 0);
    CollapseAndExit(this, 40);
}

void MainWindow::logOut() {
    const HandlerScope scope(this);
    if (!scope) return;
    if (!collector->mayLeave() || !scope) return;
    SetTimerPeriod(*时钟1, 0);
    SetOnlineState(m_app, 0);
    // The flag tells willBeDestroyed that the offline state is already written, so it is not
    // written a second time.
    m_offlineWritten = true;
    if (!scope) return;
    // Made before this window goes, so that the client always has a window; its start-up (the connect, the
    // Setup row, the notice line) runs once this handler has returned.
    auto* login = new LoginWindow(m_app);
    // The new log-in window opens with the account of the user who just logged out already filled
    // in.
    login->编辑框_登录账号->setGbkText(personalCentre->accountName());
    QTimer::singleShot(0, login, [login] { login->onCreated(); });
    destroyWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close is always ignored; the window goes only through destroyWindow, and only after the
    // collector allows it, so a refused close leaves everything open.
    event->ignore();
    const HandlerScope scope(this);
    if (!scope || !collector->mayLeave() || !scope) return;
    destroyWindow();
}

void MainWindow::willBeDestroyed() {
    // Nothing is left to check once the window goes, and a run in progress ends after its page.
    SetTimerPeriod(*时钟1, 0);
    collector->windowGoing();
    // Offline is written here unless logOut has already written it.
    if (!m_offlineWritten) SetOnlineState(m_app, 0);
    CollapseAndDestroy(this, 20);
}

} // namespace tk
