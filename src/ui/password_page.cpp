/*
 * Builds the password page: a heading, three masked entry boxes and a framed button that runs
 * ChangePassword when clicked. ChangePassword first lets ChangePasswordEntryCheck refuse the
 * entries. It then disables the controls while tk::ChangePassword runs and shows the outcome's
 * message. A HandlerScope on the main window is checked again after each step that can take time
 * or show a dialog.
 */
#include "ui/password_page.h"

#include "accounts/accounts.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/page_kit.h"

namespace tk {

namespace {
const char* const kPasswordButton = "确认修改";
}

PasswordPage::PasswordPage(MainWindow& window, AppState& app, QWidget* page, PageControl* pages)
    : m_window(window), m_app(app), m_pages(pages) {
    TK_LABEL(标签14, page, 0, 0, 80, 24, "  ● 密码更改");
    标签14->setFont(page::HeadingFont());
    标签14->setStyleSheet(QStringLiteral("color: #0b7a6f;"));
    TK_LABEL(标签9, page, 100, 50, 60, 30, "原始密码：");
    TK_PLACE(编辑框_原始密码, EditBox, page, 160, 50, 220, 30);
    编辑框_原始密码->setLimit(0);
    编辑框_原始密码->setMasked(true);
    TK_LABEL(标签10, page, 100, 85, 60, 30, "修改密码：");
    TK_PLACE(编辑框_修改密码, EditBox, page, 160, 85, 220, 30);
    编辑框_修改密码->setLimit(20);
    编辑框_修改密码->setMasked(true);
    TK_LABEL(标签11, page, 100, 120, 60, 30, "确认密码：");
    TK_PLACE(编辑框_确认密码, EditBox, page, 160, 120, 220, 30);
    编辑框_确认密码->setLimit(20);
    编辑框_确认密码->setMasked(true);
    for (QLabel* label : {标签9, 标签10, 标签11}) label->setFont(UiFont(12));
    TK_FRAMED_BUTTON(图片框_密码修改, 按钮_密码修改, page, 160, 180, 220, 32, "button_frame_220.png",
                     kPasswordButton);
    // The window's onSignal connects the click, so the handler runs under the window's handling
    // rather than as a bare slot.
    window.onSignal(按钮_密码修改, &QAbstractButton::clicked, [this] { ChangePassword(); });
    SubmitOnEnter(page, 按钮_密码修改);
    ChainTabOrder({编辑框_原始密码, 编辑框_修改密码, 编辑框_确认密码});
}

void PasswordPage::setPasswordBusy(bool busy) {
    按钮_密码修改->setEnabled(!busy);
    编辑框_原始密码->setEnabled(!busy);
    编辑框_修改密码->setEnabled(!busy);
    编辑框_确认密码->setEnabled(!busy);
}

void PasswordPage::ChangePassword() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    const std::string oldPassword = 编辑框_原始密码->gbkText();
    const std::string newPassword = 编辑框_修改密码->gbkText();
    const std::string confirmation = 编辑框_确认密码->gbkText();
    // A refusal shows its message before tk::ChangePassword is ever called, and the controls stay
    // enabled.
    if (auto refused = ChangePasswordEntryCheck(oldPassword, newPassword, confirmation)) {
        ShowMessage(messageFor(*refused));
        return;
    }
    // The button and entries stay disabled for as long as the change and its message take, so a
    // second click cannot start another change.
    setPasswordBusy(true);
    const ChangePasswordOutcome outcome = tk::ChangePassword(m_app, oldPassword, newPassword, confirmation);
    // From here on, the page touches nothing once the scope reports false.
    if (!scope) return;
    ShowMessage(messageFor(outcome));
    if (!scope) return;
    // Only a success clears the three entries and turns the personal centre's page control back to
    // page 0. Any other outcome keeps the typed text for another try.
    if (outcome == ChangePasswordOutcome::Success) {
        编辑框_原始密码->clear();
        编辑框_修改密码->clear();
        编辑框_确认密码->clear();
        m_pages->showPage(0);
    }
    setPasswordBusy(false);
}

} // namespace tk
