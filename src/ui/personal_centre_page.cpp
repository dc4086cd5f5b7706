/*
 * Builds the personal centre's group box: a heading, the account, e-mail and address labels, the
 * link to the password page and a two-page control. The value labels show a fetching placeholder
 * until FillAccountInfo queries the gateway for the current user's row. FillAccountInfo then fills
 * them, converting each cell from GBK.
 */
#include "ui/personal_centre_page.h"

#include "accounts/account_sql.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/page_kit.h"

namespace tk {

namespace {
const char* const kFetching = "获取中……";
}

PersonalCentrePage::PersonalCentrePage(MainWindow& window, AppState& app, QWidget* page)
    : m_window(window), m_app(app) {
    TK_PLACE(分组框_个人中心, QGroupBox, page, 10, 10, 500, 510);
    QWidget* g = 分组框_个人中心;
    TK_LABEL(标签15, g, 5, 9, 80, 24, "  ● 个人中心");
    标签15->setFont(page::HeadingFont());
    标签15->setStyleSheet(QStringLiteral("color: #0b7a6f;"));
    TK_LABEL(标签1, g, 100, 50, 60, 30, "账号：");
    // The placeholder stays until FillAccountInfo runs.
    TK_LABEL(标签5, g, 160, 50, 240, 30, kFetching);
    TK_LABEL(标签2, g, 100, 85, 60, 30, "邮箱：");
    TK_LABEL(标签6, g, 160, 85, 240, 30, kFetching);
    TK_LABEL(标签3, g, 100, 120, 60, 30, "本次登录：");
    TK_LABEL(标签7, g, 160, 120, 240, 30, kFetching);
    for (QLabel* value : {标签5, 标签6, 标签7}) value->setFont(UiFont(14));
    标签3->setFont(UiFont(12)); // five characters in 60 pixels
    TK_PLACE(超级链接框_更改密码, HyperlinkLabel, g, 380, 205, 80, 24);
    超级链接框_更改密码->setText(U("更改密码"));
    // The link captures the window by reference, so the window must outlive this control.
    window.onSignal(超级链接框_更改密码, &HyperlinkLabel::leftButtonDown, [&window] { window.showPasswordPage(); });

    TK_PLACE(选择夹_个人中心, PageControl, g, 5, 230, 490, 270);
    选择夹_个人中心->setPageCount(2);
}

void PersonalCentrePage::FillAccountInfo() {
    const HandlerScope scope(&m_window);
    if (!scope) return;
    // The query result is kept in m_app.lastResult, the shared application state. The scope is
    // checked again before any label is touched.
    m_app.lastResult = QueryGateway(m_app.gateway, accounts::UserByIdQuery(m_app.currentUserId));
    if (!scope) return;
    // Row 1 is read for every column. m_accountName keeps the GBK text that accountName() returns.
    m_accountName = CellText(m_app.lastResult, accounts::kColName, 1);
    标签5->setText(FromGbk(m_accountName));
    标签6->setText(FromGbk(CellText(m_app.lastResult, accounts::kColEmail, 1)));
    标签7->setText(FromGbk(CellText(m_app.lastResult, accounts::kColIp, 1)));
}

} // namespace tk
