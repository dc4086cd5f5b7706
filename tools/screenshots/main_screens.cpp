/*
 * Produces the main window's shots with a logged-in account: it starts a gateway fixture and a
 * sample-search server, adds and logs in an account, then opens the main window on the personal
 * page. It then works through the password page, a collector run caught mid-way and at its end,
 * menus, message boxes, a short run whose end message is captured, the list and header menus and
 * the export's save dialog. Every shot goes through the file's Save, which adds to g_failed under
 * g_out. The open-URL hook and the open-platform store factory are set after log-in and reset
 * before returning, so the later screen functions start without them.
 */
#include "main_screens.h"

#include "shots.h"

#include "accounts/accounts.h"
#include "net/pump.h"
#include "collect/collection.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/collector_extras.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/open_api_settings_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QDate>
#include <QPainter>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Failed writes counted by this file's Save. It is what SaveMainScreens returns.
int g_failed = 0;
// Set by SaveMainScreens on entry, so Save must only run after that.
QString g_out;

// shots::Save returns 1 for a failed write and 0 otherwise, so g_failed counts the failures.
void Save(const QImage& image, const char* name) { g_failed += tk::shots::Save(image, g_out, name); }

QImage WithBox(QWidget& window, const tk::Message& m) { return tk::shots::WithMessageBox(window, m); }

// The window with a pop-up menu open at a point of it.
QImage WithMenu(QWidget& window, QMenu& menu, QPoint at) {
    // Popping up first and processing events lets the menu lay itself out. Otherwise its grab
    // would be empty or of the wrong size.
    menu.popup(window.mapToGlobal(at));
    QCoreApplication::processEvents();
    // The window's grab does not hold the popup, which is a window of its own. So the menu's image
    // is painted onto the window's image at the same point, in window coordinates. The
    // premultiplied format is one QPainter draws on directly.
    QImage out = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(at, menu.grab().toImage());
    p.end();
    // Hidden so the next shot does not carry the menu.
    menu.hide();
    return out;
}

} // namespace

// Set before any Save, which writes under g_out.
int SaveMainScreens(const QString& dir) {
    g_out = dir;
    tk::test::GatewayFixture gateway;
    tk::test::ServerProcess search;
    if (!gateway.start() ||
        !search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--delay-ms", "250"})) {
        // Returns 1, which main counts as one failed shot.
        std::fprintf(stderr, "main window shots: servers did not start\n");
        return 1;
    }
    // The account that LogIn uses below has to exist in the fixture's gateway first.
    gateway.admin({"users", "add", "qinghe2024", "Passw0rd", "qinghe@example.cn"});

    tk::AppState app;
    app.settings.gatewayBase = gateway.baseUrl();
    app.settings.probeUrl = search.baseUrl();
    app.settings.searchHost = search.hostPort();
    app.settings.webSite = search.baseUrl();
    app.settings.pictureServer = "http://" + search.hostPort();
    app.gateway = tk::ConnectGateway(app, app.settings.gatewayBase, app.settings.gatewayPage,
                                     app.settings.gatewaySymbols, 1, 1);
    // Both early returns come before the hooks are set, so nothing needs resetting on these paths.
    if (tk::LogIn(app, "qinghe2024", "Passw0rd") != tk::LogInOutcome::Success) {
        std::fprintf(stderr, "main window shots: log-in failed\n");
        return 1;
    }
    tk::SetOpenUrlHook([](const QUrl&) {});
    QTemporaryDir settingsFolder; // the web search, whatever the user's own open platform settings say
    const std::string settings = settingsFolder.path().toStdString();
    // The factory captures the path string by value. settingsFolder is still alive when the
    // factory is reset at the end, so the store never points at a removed folder.
    tk::SetOpenApiStoreFactory([settings] { return tk::OpenApiSettingsStore(settings, nullptr); });
    tk::MessageRecorder quiet;
    tk::MainWindow* w = tk::MainWindow::open(app);
    w->时钟1->stop(); // no heartbeat ending in the middle of the pictures
    // Waits at most 100 × 100 ms = 10 s for the carousel's timer. If it never starts, the loop
    // gives up and the shot is still taken.
    for (int i = 0; i < 100 && !w->carousel->时钟2->isActive(); ++i) tk::WaitPumping(100);
    tk::WaitPumping(3000); // the carousel a little way into its first turn
    Save(w->grab().toImage(), "main-personal.png");

    w->showPasswordPage();
    w->passwordPage->编辑框_原始密码->setText("Passw0rd");
    w->passwordPage->编辑框_修改密码->setText("NewPass2024");
    w->passwordPage->编辑框_确认密码->setText("NewPass2024");
    Save(w->grab().toImage(), "main-password.png");

    w->showCollector();
    w->collector->编辑框3->setText(QString::fromUtf8("T恤"));
    w->collector->编辑框4->setText("100");
    w->collector->编辑框10->setText("4");
    w->collector->选择框1->setChecked(true);
    w->collector->选择框2->setChecked(true);
    w->collector->选择框3->setChecked(true);
    w->collector->选择框10->setChecked(true);
    // The watch timer can only fire while StartCollection runs the event loop, so the mid-run shot
    // is taken from inside that call. It is taken once, on the first 20 ms tick with at least 80
    // rows. If the run never reaches 80 rows, that shot is simply absent and not counted as a
    // failure.
    bool caught = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!caught && w->collector->products()->count() >= 80) {
            caught = true;
            Save(w->grab().toImage(), "main-collecting.png");
        }
    });
    watch.start(20);
    w->collector->StartCollection();
    watch.stop();
    Save(w->grab().toImage(), "main-collector.png");
    // The menu is anchored at the bottom-left corner of 按钮_更多, mapped into the window's
    // coordinates.
    Save(WithMenu(*w, *w->collector->采集菜单, w->collector->按钮_更多->mapTo(w, QPoint(0, w->collector->按钮_更多->height()))),
         "main-more-menu.png");
    // The x of -70 places the menu 70 px left of the button's left edge.
    Save(WithMenu(*w, *w->菜单, w->超级按钮_菜单->mapTo(w, QPoint(-70, w->超级按钮_菜单->height()))), "main-menu.png");
    // The row count comes from the list the run just filled. With three buttons, index 2 is passed
    // to BuildChoiceBox inside WithMessageBox.
    Save(tk::shots::WithMessageBox(*w,
                                   {tk::Utf8ToGbk("有 " + std::to_string(w->collector->products()->count()) +
                                                  " 个商品尚未保存，确定离开吗？"),
                                    tk::MessageIcon::Warning, {}},
                                   {QString::fromUtf8("保存"), QString::fromUtf8("不保存"), QString::fromUtf8("取消")}),
         "main-leave-question.png");
    Save(WithBox(*w, {tk::CollectionStoppedMessage(w->collector->collectedCount()), tk::MessageIcon::None, {}}),
         "main-stopped-message.png");
    // The same two values go into CheckConditions below, so the fields in the shot match the box's
    // complaint. They are cleared afterwards so the later runs do not use them.
    w->collector->编辑框7->setText("500");
    w->collector->编辑框8->setText("100");
    Save(WithBox(*w, {tk::Utf8ToGbk(tk::CheckConditions(tk::SearchConditions{"", "", "", "", "500", "100"})->message),
                      tk::MessageIcon::Warning, {}}),
         "main-conditions-message.png");
    w->collector->编辑框7->clear();
    w->collector->编辑框8->clear();
    Save(WithBox(*w, {tk::CollectionDoneMessage(w->collector->collectedCount()), tk::MessageIcon::None, {}}),
         "main-collected-message.png");
    // A keyword with fewer results than its range: the progress line tells where the service ended, beside the
    // completion message.
    {
        w->collector->编辑框3->setText(QString::fromUtf8("复古 男女同款"));
        w->collector->编辑框10->setText("20");
        // The hook receives the message the run shows when it ends, and the shot is saved from
        // inside the hook.
        tk::SetMessageHook([&](const tk::ShownMessage& m) {
            Save(WithBox(*w, {m.text, m.icon, {}}), "main-last-page.png");
        });
        w->collector->StartCollection();
        // Replaced with a no-op hook, not an empty one, so the remaining runs still show nothing.
        tk::SetMessageHook([](const tk::ShownMessage&) {}); // quiet again for the rest
        w->collector->编辑框3->setText(QString::fromUtf8("T恤"));
        w->collector->编辑框10->setText("4");
        // This run refills the list with the T恤 run, which the following shots draw on.
        w->collector->StartCollection(); // the list of the shots that follow
    }

    // The list's menu over a selection of three rows.
    QTableView* list = w->collector->商品列表框;
    // Select combined with Rows adds whole rows 2, 3 and 4 without dropping each other. The menu
    // then opens at the middle one.
    for (int row : {2, 3, 4})
        list->selectionModel()->select(w->collector->products()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // visualRect is in viewport coordinates, hence the mapping through viewport().
    const QRect third = list->visualRect(w->collector->products()->index(3, tk::ColTitle));
    Save(WithMenu(*w, *w->collector->采集菜单, list->viewport()->mapTo(w, third.center())), "main-list-menu.png");

    // The coupon columns after the link, with their export ticks in the header's menu.
    list->selectionModel()->clearSelection();
    w->collector->extras()->couponTicks[0]->setChecked(true);
    w->collector->extras()->couponTicks[1]->setChecked(true);
    // Scrolling to the maximum brings the rightmost columns into view. Processing events updates
    // the header before its section positions are read.
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int couponAt = list->horizontalHeader()->sectionViewportPosition(tk::ColCoupon);
    // 30 px into the coupon section and 12 px down puts the point inside that header section.
    Save(WithMenu(*w, *w->collector->extras()->列菜单,
                  list->horizontalHeader()->viewport()->mapTo(w, QPoint(couponAt + 30, 12))),
         "main-coupon-columns.png");

    // The export's save dialog, Qt's own texts in Chinese.
    // It opens in the folder last saved to (Documents the first time) with the keyword and the date as the name.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // main points HOME at a temporary folder, so this Documents folder is created under it for the
    // dialog to open in.
    QDir().mkpath(documents);
    QFileDialog* dialog =
        tk::BuildSaveDialog(w, QString::fromUtf8(tk::kSaveDialogTitle),
                            QDir(documents).filePath(w->collector->suggestedFileName(QDate::currentDate())),
                            tk::QtFileFilter(QString::fromUtf8(tk::kExportDialogFilter)));
    // Qt's own dialog is a widget that grab can capture, with Qt's translated texts.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->show();
    QCoreApplication::processEvents();
    tk::WaitPumping(300);
    Save(dialog->grab().toImage(), "save-dialog.png");
    // The dialog is deleted before the window it was built with.
    delete dialog;
    delete w;
    // Empty hooks and factory leave the later screen functions with the defaults. settingsFolder
    // is removed only after this, on return.
    tk::SetOpenUrlHook({});
    tk::SetOpenApiStoreFactory({});
    return g_failed;
}
