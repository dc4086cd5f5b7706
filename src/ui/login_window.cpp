/*
 * Builds the borderless first window: a title band that drags the window and opens a menu to exit
 * or minimise, over a three-page control holding the log-in, registration and recovery forms.
 * onCreated shows the connection picture over the log-in page and runs bootstrap, which sees the
 * window through the BootstrapView overrides at the end of the file. If bootstrap reports the
 * client outdated, the update window opens and this one collapses; otherwise a timer may scroll a
 * notice across the log-in page. Each form handler reads its edits as GBK bytes, checks them
 * locally, disables its form while the accounts call runs, then shows the outcome's message. A
 * HandlerScope is re-tested after every call that can wait, because the window may be closed
 * meanwhile.
 */
#include "ui/login_window.h"

#include "ui/keyboard.h"
#include "ui/moving_label.h"

#include "accounts/accounts.h"
#include "text/encoding.h"
#include "ui/collapse.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/png_image.h"
#include "ui/update_window.h"

#include <QWindow>

namespace tk {

namespace {
// Texts of the window itself; the account messages come with their outcomes.
const char* const kCaption = "青禾淘客";
const char* const kMenuButton = "● ● ●";
const char* const kRegisterLink = "注册账号";
const char* const kRecoverLink = "忘记密码";
const char* const kLogInButton = "登     录";
const char* const kLogInHint = "登录账户";
const char* const kRegisterButton = "注     册";
const char* const kRegisterHint = "注册账户";
const char* const kRecoverButton = "找     回";
const char* const kRecoverHint = "找回密码";
const char* const kMenuTitle = "菜单";
const char* const kMenuExit = "退   出";
const char* const kMenuMinimise = "最小化";
const char* const kRegisterHeading = "注册新账号";
const char* const kRecoverHeading = "找回密码";
const char* const kAccountRule = "账号和密码均为 8-20 位字母或数字";

// One step moves the notice 1 pixel, so 20 ms steps scroll it 50 pixels a second.
constexpr int kNoticeStepMs = 20;
constexpr int kNoticeLaneLeft = 26; // the speaker's end in notice_strip.png
// The notice width is estimated from its GBK byte count, not measured: a 30-byte notice gets a
// 240-pixel label.
constexpr int kNoticePixelsPerByte = 8;


// The heading of a panel, centred above its entry rows.
QLabel* PanelHeading(QWidget* page, const QString& name, int y, const QString& text) {
    // The heading sits at x 85 and is 230 wide, the same span as the entry rows, so centred text
    // lines up over them; the page becomes its Qt parent.
    auto* heading = new QLabel(text, page);
    heading->setObjectName(name);
    heading->setGeometry(85, y, 230, 20);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = UiFont(14);
    font.setBold(true);
    heading->setFont(font);
    heading->setStyleSheet(QStringLiteral("color: #0b7a6f;"));
    return heading;
}
} // namespace

// An entry row: frame picture, icon at the left, the edit box over the frame.
#define TK_ENTRY_ROW(row, icon, edit, parent, x, y, iconTop, iconFile, limit, masked)                            \
    do {                                                                                                       \
        TK_PLACE(row, PictureBox, parent, x, y, 230, 40);                                                      \
        row->setPicture(Picture(QStringLiteral("entry_row.png")));                                             \
        TK_PLACE(icon, PictureBox, row, 10, iconTop, 24, 24);                                                  \
        icon->setPicture(Picture(QStringLiteral(iconFile)));                                                   \
        TK_PLACE(edit, EditBox, row, 45, 5, 160, 30);                                                          \
        edit->setLimit(limit);                                                                                 \
        edit->setMasked(masked);                                                                               \
    } while (0)

// A button sitting 1 pixel inside its frame picture.
#define TK_FRAMED_BUTTON(frame, button, parent, x, y, caption, hint)                                            \
    do {                                                                                                       \
        TK_PLACE(frame, PictureBox, parent, x, y, 230, 32);                                                    \
        frame->setPicture(Picture(QStringLiteral("button_frame.png")));                                        \
        TK_PLACE(button, OwnerDrawnButton, frame, 1, 1, 228, 30);                                              \
        button->setText(U(caption));                                                                           \
        button->setSecondText(U(hint));                                                                        \
    } while (0)

LoginWindow::LoginWindow(AppState& app, QWidget* parent) : BorderlessWindow(parent), m_app(app) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(U(kCaption));
    // The window is made 400 by 400 here; onCreated resizes it to 400 by 350 before showing it.
    setGeometry(50, 50, 400, 400);
    buildTitleArea();
    // The page control starts at y 120, just under the 120-pixel title band, and its pages are
    // built in index order 0, 1, 2.
    TK_PLACE(选择夹_界面, PageControl, this, 0, 120, 400, 250);
    选择夹_界面->setPageCount(3);
    buildLogInPage(选择夹_界面->page(0));
    buildRegisterPage(选择夹_界面->page(1));
    buildRecoverPage(选择夹_界面->page(2));
    选择夹_界面->showPage(0);
    // Each page is passed with its own button, so Enter is wired only to the button of the page
    // that holds the edits.
    SubmitOnEnter(选择夹_界面->page(0), 按钮_登录);
    SubmitOnEnter(选择夹_界面->page(1), 按钮_注册);
    SubmitOnEnter(选择夹_界面->page(2), 按钮_找回);
    // One chain runs through the edits of all three pages in this order.
    ChainTabOrder({编辑框_登录账号, 编辑框_登录密码, 编辑框_注册账号, 编辑框_注册密码, 编辑框_注册邮箱, 编辑框_找回账号,
                   编辑框_找回邮箱});

    // The menu's title also serves as its object name.
    菜单 = new PopupMenu(U(kMenuTitle), this);
    菜单->setObjectName(U(kMenuTitle));
    菜单->addEntry(U(kMenuExit), [this] { exitFromMenu(); });
    菜单->addEntry(U(kMenuMinimise), [this] { minimiseFromMenu(); });
}

void LoginWindow::buildTitleArea() {
    TK_PLACE(外形框_导航, ShapeBox, this, 0, 0, 400, 120);
    外形框_导航->setPicture(Picture(QStringLiteral("banner_400.png")));
    外形框_导航->setDragsWindow(true);
    TK_PLACE(图片框_LOGO, PictureBox, 外形框_导航, 5, 5, 20, 20);
    图片框_LOGO->setPicture(Picture(QStringLiteral("logo.png")));
    // Presses on the logo pass through to the band beneath, which drags the window.
    图片框_LOGO->setAttribute(Qt::WA_TransparentForMouseEvents);
    TK_PLACE(透明标签_名称, TransparentLabel, 外形框_导航, 30, 0, 80, 30);
    透明标签_名称->setText(U(kCaption));
    透明标签_名称->setTextColor(Qt::white);
    QFont nameFont = UiFont(14);
    nameFont.setBold(true);
    透明标签_名称->setFont(nameFont);
    TK_PLACE(超级按钮_菜单, OwnerDrawnButton, 外形框_导航, 355, 0, 45, 30);
    超级按钮_菜单->setStyle(OwnerDrawnButton::Style::Band);
    超级按钮_菜单->setText(U(kMenuButton));
    超级按钮_菜单->setFont(UiFont(8));
    onSignal(超级按钮_菜单, &QAbstractButton::clicked, [this] { popUpMenu(); });
}

void LoginWindow::buildLogInPage(QWidget* page) {
    TK_PLACE(图片框_公告, PictureBox, page, 10, 0, 380, 24);
    // The notice line repaints the strip 50 times a second; over the window's ground it hides the page below.
    图片框_公告->setPictureOver(Picture(QStringLiteral("notice_strip.png")), palette().color(QPalette::Window));
    // The x of 150 is temporary: startNoticeLine moves the label to the window's right edge before
    // showing it.
    TK_PLACE(标签_公告, QLabel, 图片框_公告, 150, 0, 80, 24);
    标签_公告->setFont(UiFont(13));
    {
        QPalette pal = 标签_公告->palette();
        pal.setColor(QPalette::WindowText, QColor(0x9A, 0x5B, 0x00));
        标签_公告->setPalette(pal);
    }
    // The label stays hidden until startNoticeLine, which runs only when bootstrap allows it.
    标签_公告->hide();
    // Right of the speaker at the strip's left end, which the text passes under rather than over.
    PaintAsMovingLabel(标签_公告, QRect(kNoticeLaneLeft, 0, 380 - kNoticeLaneLeft, 24));
    // The timer is created without a period; startNoticeLine sets it, so marqueeTick is not called
    // before then.
    时钟_公告移动 = new QTimer(page);
    时钟_公告移动->setObjectName(QStringLiteral("时钟_公告移动"));
    onSignal(时钟_公告移动, &QTimer::timeout, [this] { marqueeTick(); });

    TK_PLACE(超级链接框_注册, HyperlinkLabel, page, 325, 65, 60, 20);
    超级链接框_注册->setText(U(kRegisterLink));
    onSignal(超级链接框_注册, &HyperlinkLabel::leftButtonDown, [this] { showRegisterPanel(); });
    TK_PLACE(超级链接框_密码, HyperlinkLabel, page, 325, 115, 60, 20);
    超级链接框_密码->setText(U(kRecoverLink));
    onSignal(超级链接框_密码, &HyperlinkLabel::leftButtonDown, [this] { showRecoverPanel(); });

    TK_ENTRY_ROW(图片框_登录账号, 图片框_登录账号图标, 编辑框_登录账号, page, 85, 55, 8, "icon_user.png",
                 accounts::kLogInAccountLimit, false);
    // Unlike the other limits, the log-in password limit of 20 is a literal.
    TK_ENTRY_ROW(图片框_登录密码, 图片框_登录密码图标, 编辑框_登录密码, page, 85, 105, 8, "icon_lock.png", 20, true);
    TK_FRAMED_BUTTON(图片框_登录, 按钮_登录, page, 85, 170, kLogInButton, kLogInHint);
    onSignal(按钮_登录, &QAbstractButton::clicked, [this] { logIn(); });

    // Covers the whole panel while the client connects; the form keeps it aside and hidden.
    TK_PLACE(图片框_连接状态, PictureBox, page, 350, 0, 400, 300);
    图片框_连接状态->setPicture(Picture(QStringLiteral("connecting.png")));
    图片框_连接状态->hide();
}

void LoginWindow::buildRegisterPage(QWidget* page) {
    // The back buttons on the register and recover pages sit at the same spot, 5, 207, and both
    // lead to the log-in page.
    TK_PLACE(图形按钮_注册返回, PictureButton, page, 5, 207, 23, 18);
    图形按钮_注册返回->setPictures(Picture(QStringLiteral("back.png")), Picture(QStringLiteral("back_hover.png")));
    onSignal(图形按钮_注册返回, &QAbstractButton::clicked, [this] { showLogInPanel(); });
    TK_ENTRY_ROW(图片框_注册账号, 图片框_注册账号图标, 编辑框_注册账号, page, 85, 20, 8, "icon_user.png",
                 accounts::kRegisterAccountLimit, false);
    TK_ENTRY_ROW(图片框_注册密码, 图片框_注册密码图标, 编辑框_注册密码, page, 85, 65, 8, "icon_lock.png",
                 accounts::kRegisterPasswordLimit, true);
    TK_ENTRY_ROW(图片框_注册邮箱, 图片框_注册邮箱图标, 编辑框_注册邮箱, page, 85, 110, 6, "icon_mail.png",
                 accounts::kRegisterEmailLimit, false);
    TK_FRAMED_BUTTON(图片框_注册, 按钮_注册, page, 85, 170, kRegisterButton, kRegisterHint);
    onSignal(按钮_注册, &QAbstractButton::clicked, [this] { registerAccount(); });
    // Added around the rows, none of which moves: a heading above, the rule below, a word in each box.
    标签_注册标题 = PanelHeading(page, QStringLiteral("标签_注册标题"), 0, U(kRegisterHeading));
    // At y 151 the rule fits between the email row, which ends at 110 + 40 = 150, and the button
    // frame at 170.
    TK_PLACE(标签_注册规则, QLabel, page, 85, 151, 230, 18);
    标签_注册规则->setText(U(kAccountRule));
    标签_注册规则->setAlignment(Qt::AlignCenter);
    标签_注册规则->setFont(UiFont(11));
    标签_注册规则->setStyleSheet(QStringLiteral("color: #8a96a3;"));
    编辑框_注册账号->setPlaceholderText(U("8-20位字母或数字"));
    编辑框_注册密码->setPlaceholderText(U("8-20位字母或数字"));
    编辑框_注册邮箱->setPlaceholderText(U("邮箱（找回密码时用）"));
}

void LoginWindow::buildRecoverPage(QWidget* page) {
    TK_PLACE(图形按钮_找回返回, PictureButton, page, 5, 207, 23, 18);
    图形按钮_找回返回->setPictures(Picture(QStringLiteral("back.png")), Picture(QStringLiteral("back_hover.png")));
    onSignal(图形按钮_找回返回, &QAbstractButton::clicked, [this] { showLogInPanel(); });
    TK_ENTRY_ROW(图片框_找回账号, 图片框_找回账号图标, 编辑框_找回账号, page, 85, 55, 8, "icon_user.png",
                 accounts::kRecoverAccountLimit, false);
    TK_ENTRY_ROW(图片框_找回邮箱, 图片框_找回邮箱图标, 编辑框_找回邮箱, page, 85, 105, 6, "icon_mail.png",
                 accounts::kRecoverEmailLimit, false);
    TK_FRAMED_BUTTON(图片框_改密, 按钮_找回, page, 85, 170, kRecoverButton, kRecoverHint);
    onSignal(按钮_找回, &QAbstractButton::clicked, [this] { recoverPassword(); });
    // This heading is at y 20, above the account row at 55, because the recover page has one row
    // fewer.
    标签_找回标题 = PanelHeading(page, QStringLiteral("标签_找回标题"), 20, U(kRecoverHeading));
    编辑框_找回账号->setPlaceholderText(U("注册时的账号"));
    编辑框_找回邮箱->setPlaceholderText(U("注册时绑定的邮箱"));
}

// The scope tests whether the window still stands; it is checked before anything is done and again
// after bootstrap, which can wait on the network and on messages.
BootstrapOutcome LoginWindow::onCreated() {
    const HandlerScope scope(this);
    if (!scope) return BootstrapOutcome::Abandoned;
    giveDropShadow();
    resize(400, 350);
    // Moved to the page's top-left and raised, the picture hides the form until bootstrap calls
    // hideConnectionPicture.
    图片框_连接状态->move(0, 0);
    图片框_连接状态->raise();
    图片框_连接状态->show();
    show();
    // Bootstrap is given this window as its view; through the overrides below it can read the name
    // caption, show messages, ask whether the window is gone and hide the connection picture.
    const BootstrapOutcome outcome = bootstrap(m_app, *this);
    // Closed while the bootstrap or its message waited: the user left, nothing is handed over.
    if (!scope) return BootstrapOutcome::Abandoned;
    if (outcome == BootstrapOutcome::Outdated) {
        UpdateWindow::open(m_app);
        // The outcome is returned at once, since the window is already collapsing away.
        CollapseAndDestroy(this, 20);
        return outcome;
    }
    // Only a noticeSwitch of zero starts the notice; any other value leaves the label hidden and
    // the timer idle.
    if (m_app.noticeSwitch == 0) startNoticeLine();
    return outcome;
}

void LoginWindow::startNoticeLine() {
    // Starting at x = window width (400) puts the text just beyond the right edge, so it scrolls
    // in.
    标签_公告->move(width(), 标签_公告->y());
    标签_公告->show();
    SetTimerPeriod(*时钟_公告移动, kNoticeStepMs);
    // The label is sized before the text is set; the size comes from the GBK byte count, not from
    // the decoded characters.
    标签_公告->resize(static_cast<int>(m_app.noticeText.size()) * kNoticePixelsPerByte, 标签_公告->height());
    标签_公告->setText(FromGbk(m_app.noticeText));
}

void LoginWindow::marqueeTick() {
    // Each tick moves the label 1 pixel left until its right edge reaches x 0, then puts it back
    // at the window's right edge. For a 240-pixel label starting at 400, x + w reaches 0 after 640
    // ticks, about 12.8 s at 20 ms, and the next tick sets x back to 400.
    const int w = 标签_公告->width();
    const int x = 标签_公告->x();
    if (x + w != 0)
        标签_公告->move(x - 1, 标签_公告->y());
    else
        标签_公告->move(width(), 标签_公告->y());
}

// Each panel switch also moves focus to the first edit on that page.
void LoginWindow::showLogInPanel() {
    选择夹_界面->showPage(0);
    编辑框_登录账号->setFocus();
}

void LoginWindow::showRegisterPanel() {
    选择夹_界面->showPage(1);
    编辑框_注册账号->setFocus();
}

void LoginWindow::showRecoverPanel() {
    选择夹_界面->showPage(2);
    编辑框_找回账号->setFocus();
}

void LoginWindow::setLogInBusy(bool busy) {
    按钮_登录->setEnabled(!busy);
    // The button's text changes to the busy wording while it is disabled and goes back to the
    // normal caption afterwards.
    按钮_登录->setText(busy ? U(accounts::text::kLogInButtonBusy) : U(kLogInButton));
    编辑框_登录账号->setEnabled(!busy);
    编辑框_登录密码->setEnabled(!busy);
}

void LoginWindow::logIn() {
    const HandlerScope scope(this);
    if (!scope) return;
    // The edits are read as GBK bytes, which is the form the entry check and the accounts calls
    // take.
    const std::string account = 编辑框_登录账号->gbkText();
    const std::string password = 编辑框_登录密码->gbkText();
    // A local refusal shows its message and returns before the form is disabled, so nothing needs
    // to be re-enabled.
    if (auto refused = LogInEntryCheck(account, password)) {
        ShowMessage(messageFor(*refused));
        return;
    }
    setLogInBusy(true);
    const LogInOutcome outcome = LogIn(m_app, account, password);
    // LogIn can block while the window is closed; past this point nothing is touched unless the
    // scope still holds.
    if (!scope) return;
    if (outcome == LogInOutcome::Success) {
        // The window is kept on top while the main window is created and shown, and the hint is
        // dropped again before this window collapses.
        if (QWindow* h = windowHandle()) h->setFlag(Qt::WindowStaysOnTopHint, true);
        MainWindow::open(m_app);
        // MainWindow::open runs the main window's onCreated, which can wait, so the scope is
        // tested again before this window is touched.
        if (!scope) return;
        if (QWindow* h = windowHandle()) h->setFlag(Qt::WindowStaysOnTopHint, false);
        CollapseAndDestroy(this, 20);
        return;
    }
    // On any outcome other than Success the form is re-enabled, but only after the message, and
    // only if the window survived it.
    ShowMessage(messageFor(outcome));
    if (!scope) return;
    setLogInBusy(false);
}

void LoginWindow::setRegisterBusy(bool busy) {
    按钮_注册->setEnabled(!busy);
    编辑框_注册账号->setEnabled(!busy);
    编辑框_注册密码->setEnabled(!busy);
    编辑框_注册邮箱->setEnabled(!busy);
}

void LoginWindow::registerAccount() {
    const HandlerScope scope(this);
    if (!scope) return;
    const std::string account = 编辑框_注册账号->gbkText();
    const std::string password = 编辑框_注册密码->gbkText();
    const std::string email = 编辑框_注册邮箱->gbkText();
    if (auto refused = RegisterEntryCheck(account, password, email)) {
        ShowMessage(messageFor(*refused));
        return;
    }
    // The register form stays disabled until the message about the outcome has been dismissed.
    setRegisterBusy(true);
    const RegisterOutcome outcome = Register(m_app, account, password, email);
    if (!scope) return;
    ShowMessage(messageFor(outcome));
    if (!scope) return;
    // On success the three fields are cleared and the log-in page is shown; on any outcome the
    // form is re-enabled.
    if (outcome == RegisterOutcome::Success) {
        编辑框_注册账号->clear();
        编辑框_注册密码->clear();
        编辑框_注册邮箱->clear();
        选择夹_界面->showPage(0);
    }
    setRegisterBusy(false);
}

void LoginWindow::setRecoverBusy(bool busy) {
    按钮_找回->setEnabled(!busy);
    编辑框_找回账号->setEnabled(!busy);
    编辑框_找回邮箱->setEnabled(!busy);
}

void LoginWindow::recoverPassword() {
    const HandlerScope scope(this);
    if (!scope) return;
    const std::string account = 编辑框_找回账号->gbkText();
    const std::string email = 编辑框_找回邮箱->gbkText();
    if (auto refused = RecoverEntryCheck(account, email)) {
        // A local refusal is wrapped in a RecoverResult with an empty second part, so one
        // messageFor serves both the check and the server's answer.
        ShowMessage(messageFor(RecoverResult{*refused, {}}));
        return;
    }
    setRecoverBusy(true);
    const RecoverResult result = RecoverPassword(m_app, account, email);
    if (!scope) return;
    ShowMessage(messageFor(result));
    if (!scope) return;
    // Only the outcome decides success; the rest of the result matters only to the message.
    if (result.outcome == RecoverOutcome::Success) {
        编辑框_找回账号->clear();
        编辑框_找回邮箱->clear();
        选择夹_界面->showPage(0);
    }
    setRecoverBusy(false);
}

void LoginWindow::popUpMenu() { 菜单->popUpAtMouse(); }

void LoginWindow::exitFromMenu() {
    const HandlerScope scope(this);
    // The window collapses and the client exits only if the window still stands when the entry is
    // chosen.
    if (scope) CollapseAndExit(this, 40);
}

void LoginWindow::minimiseFromMenu() { showMinimized(); }

void LoginWindow::hideConnectionPicture() { 图片框_连接状态->hide(); }

// The caption is handed to bootstrap as GBK bytes, converted back from the label's Qt text.
std::string LoginWindow::nameLabelCaption() { return ToGbk(透明标签_名称->text()); }

void LoginWindow::showMessage(const Message& m) { ShowMessage(m); }

// The view counts as gone as soon as its destruction has begun, so bootstrap stops using it from
// then on.
bool LoginWindow::viewGone() const { return beingDestroyed(); }

// Destruction is passed to CollapseAndDestroy, which is also what the outdated and log-in paths
// use with other arguments.
void LoginWindow::willBeDestroyed() { CollapseAndDestroy(this, 10); }

} // namespace tk
