#pragma once
#include "accounts/heartbeat.h"
#include "app/app_state.h"
#include "ui/ad_carousel.h"
#include "ui/collector_page.h"
#include "ui/library_page.h"
#include "ui/password_page.h"
#include "ui/personal_centre_page.h"
#include "ui/widgets.h"

#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace tk {

class SearchLoginPanel;

// Opens an address in the default web browser. Tests and the screenshots record instead.
using OpenUrlHook = std::function<void(const QUrl&)>;
void SetOpenUrlHook(OpenUrlHook hook);
void OpenInBrowser(const QUrl& url);

// The save dialog's filter written as "description|pattern|description|pattern", in Qt's syntax.
QString QtFileFilter(const QString& pipeFilter);

// The save dialog of the export: every argument after the owner may be left out. Returns the chosen path or
// an empty text; the process's current directory is put back afterwards unless keepDirectory.
QString ChooseSaveFile(QWidget* owner, const QString& initialDirectory = {}, const QString& title = {},
                       const QString& filter = {}, int filterIndex = 0, bool keepDirectory = false);

// The window a successful log-in opens: the personal centre (account, carousel, password change) and the
// collector (conditions, product list, export) on one page control switched from the title area. The window
// keeps the title area, the page control, its menu, the heartbeat and the end; each page is a class of its own.
// Controls are public and named as the window names them, so that tests drive them like a user would.
class MainWindow : public BorderlessWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppState& app, QWidget* parent = nullptr);
    ~MainWindow() override;
    // Constructs, shows and runs the creation handler; the window then manages its own life.
    static MainWindow* open(AppState& app);
    // Creation handler: height, heartbeat, account information, page 0, pictures, web site.
    void onCreated();

    // One period of 时钟1: a check on a detached worker, its ending applied here when it comes back.
    void Heartbeat();
    void applyOnlineCheck(OnlineCheck check);

    void showPersonalCentre();
    void showCollector();
    void showLibrary();
    void showPasswordPage();

    void popUpMenu();
    void exitFromMenu();
    // "注   销": the account goes offline, the window goes and the log-in window opens anew with the name filled in.
    void logOut();

    // Title area
    ShapeBox* 外形框_导航 = nullptr;
    PictureBox* 图片框_LOGO = nullptr;
    TransparentLabel* 标签_标题 = nullptr;
    OwnerDrawnButton* 超级按钮_菜单 = nullptr;
    OwnerDrawnButton* 超级按钮_个人中心 = nullptr;
    OwnerDrawnButton* 超级按钮_淘客采集 = nullptr;
    OwnerDrawnButton* 超级按钮_商品库 = nullptr;
    TransparentLabel* 标签_采集进度 = nullptr; // the progress line of a run
    PageControl* 选择夹_功能 = nullptr;
    QTimer* 时钟1 = nullptr; // the heartbeat
    PopupMenu* 菜单 = nullptr;

    // The pages, in the order they are built.
    std::unique_ptr<PersonalCentrePage> personalCentre; // page 0
    std::unique_ptr<AdCarousel> carousel;               // page 0 of the personal centre
    std::unique_ptr<PasswordPage> passwordPage;         // page 1 of the personal centre
    std::unique_ptr<CollectorPage> collector;           // page 1
    std::unique_ptr<LibraryPage> library;               // page 2: the product library
    // The search service's log-in: state and link in the title area, the card on the personal centre's right
    // half, the entry in the list's menu.
    std::unique_ptr<SearchLoginPanel> searchLogin;

protected:
    void willBeDestroyed() override;
    // Closing the window asks first about products not yet saved.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTitleArea();
    void buildMenu();

    AppState& m_app;
    HeartbeatDecision m_heartbeat;
    bool m_offlineWritten = false; // the log-out wrote it: the destruction does not write it again
};

} // namespace tk
