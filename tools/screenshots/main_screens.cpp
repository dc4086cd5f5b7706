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
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

int g_failed = 0;
QString g_out;

void Save(const QImage& image, const char* name) { g_failed += tk::shots::Save(image, g_out, name); }

QImage WithBox(QWidget& window, const tk::Message& m) { return tk::shots::WithMessageBox(window, m); }

// The window with a pop-up menu open at a point of it.
QImage WithMenu(QWidget& window, QMenu& menu, QPoint at) {
    menu.popup(window.mapToGlobal(at));
    QCoreApplication::processEvents();
    QImage out = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(at, menu.grab().toImage());
    p.end();
    menu.hide();
    return out;
}

} // namespace

int SaveMainScreens(const QString& dir) {
    g_out = dir;
    tk::test::GatewayFixture gateway;
    tk::test::ServerProcess search;
    if (!gateway.start() ||
        !search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--delay-ms", "250"})) {
        std::fprintf(stderr, "main window shots: servers did not start\n");
        return 1;
    }
    gateway.admin({"users", "add", "qinghe2024", "Passw0rd", "qinghe@example.cn"});

    tk::AppState app;
    app.settings.gatewayBase = gateway.baseUrl();
    app.settings.probeUrl = search.baseUrl();
    app.settings.searchHost = search.hostPort();
    app.settings.webSite = search.baseUrl();
    app.settings.pictureServer = "http://" + search.hostPort();
    app.gateway = tk::ConnectGateway(app, app.settings.gatewayBase, app.settings.gatewayPage,
                                     app.settings.gatewaySymbols, 1, 1);
    if (tk::LogIn(app, "qinghe2024", "Passw0rd") != tk::LogInOutcome::Success) {
        std::fprintf(stderr, "main window shots: log-in failed\n");
        return 1;
    }
    tk::SetOpenUrlHook([](const QUrl&) {});
    QTemporaryDir settingsFolder; // the web search, whatever the user's own open platform settings say
    const std::string settings = settingsFolder.path().toStdString();
    tk::SetOpenApiStoreFactory([settings] { return tk::OpenApiSettingsStore(settings, nullptr); });
    tk::MessageRecorder quiet;
    tk::MainWindow* w = tk::MainWindow::open(app);
    w->时钟1->stop(); // no heartbeat ending in the middle of the pictures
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
    Save(WithBox(*w, {tk::CollectionDoneMessage(w->collector->collectedCount()), tk::MessageIcon::None, {}}),
         "main-collected-message.png");

    // The list's menu over a selection of three rows.
    QTableView* list = w->collector->商品列表框;
    for (int row : {2, 3, 4})
        list->selectionModel()->select(w->collector->products()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QRect third = list->visualRect(w->collector->products()->index(3, tk::ColTitle));
    Save(WithMenu(*w, *w->collector->采集菜单, list->viewport()->mapTo(w, third.center())), "main-list-menu.png");

    // The coupon columns after the link, with their export ticks in the header's menu.
    list->selectionModel()->clearSelection();
    w->collector->extras()->couponTicks[0]->setChecked(true);
    w->collector->extras()->couponTicks[1]->setChecked(true);
    list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int couponAt = list->horizontalHeader()->sectionViewportPosition(tk::ColCoupon);
    Save(WithMenu(*w, *w->collector->extras()->列菜单,
                  list->horizontalHeader()->viewport()->mapTo(w, QPoint(couponAt + 30, 12))),
         "main-coupon-columns.png");

    // The export's save dialog, Qt's own texts in Chinese.
    QFileDialog* dialog = tk::BuildSaveDialog(w, QString::fromUtf8(tk::kSaveDialogTitle), QDir::homePath(),
                                              tk::QtFileFilter(QString::fromUtf8(tk::kExportDialogFilter)));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->selectFile(QString::fromUtf8("淘客商品"));
    dialog->show();
    QCoreApplication::processEvents();
    tk::WaitPumping(300);
    Save(dialog->grab().toImage(), "save-dialog.png");
    delete dialog;
    delete w;
    tk::SetOpenUrlHook({});
    tk::SetOpenApiStoreFactory({});
    return g_failed;
}
