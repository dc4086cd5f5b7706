#pragma once
#include "app/app_state.h"
#include "ui/widgets.h"

#include <QGroupBox>
#include <QLabel>

#include <string>

namespace tk {

class MainWindow;

// Page 0 of the main window: the account's name, e-mail and address, the link to the password page, and the
// page control that holds the carousel and the password page.
class PersonalCentrePage {
public:
    PersonalCentrePage(MainWindow& window, AppState& app, QWidget* page);

    // Reads the account's row and shows it.
    void FillAccountInfo();
    // The account's name as its row gave it (GBK); empty until the row has been read.
    const std::string& accountName() const { return m_accountName; }

    QGroupBox* 分组框_个人中心 = nullptr;
    QLabel* 标签15 = nullptr;
    QLabel* 标签1 = nullptr;
    QLabel* 标签5 = nullptr;
    QLabel* 标签2 = nullptr;
    QLabel* 标签6 = nullptr;
    QLabel* 标签3 = nullptr;
    QLabel* 标签7 = nullptr;
    HyperlinkLabel* 超级链接框_更改密码 = nullptr;
    PageControl* 选择夹_个人中心 = nullptr; // page 0 the carousel, page 1 the password page

private:
    MainWindow& m_window;
    AppState& m_app;
    std::string m_accountName;
};

} // namespace tk
