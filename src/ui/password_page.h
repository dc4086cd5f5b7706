#pragma once
#include "app/app_state.h"
#include "ui/widgets.h"

#include <QLabel>

namespace tk {

class MainWindow;

// Page 1 of the personal centre: the password change.
class PasswordPage {
public:
    // pages is the personal centre's page control, shown back at the carousel after a change.
    PasswordPage(MainWindow& window, AppState& app, QWidget* page, PageControl* pages);

    void ChangePassword();

    QLabel* 标签14 = nullptr;
    QLabel* 标签9 = nullptr;
    EditBox* 编辑框_原始密码 = nullptr;
    QLabel* 标签10 = nullptr;
    EditBox* 编辑框_修改密码 = nullptr;
    QLabel* 标签11 = nullptr;
    EditBox* 编辑框_确认密码 = nullptr;
    PictureBox* 图片框_密码修改 = nullptr;
    OwnerDrawnButton* 按钮_密码修改 = nullptr;

private:
    void setPasswordBusy(bool busy);

    MainWindow& m_window;
    AppState& m_app;
    PageControl* m_pages;
};

} // namespace tk
