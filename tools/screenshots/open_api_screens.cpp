/*
 * Shoots the open-platform settings dialog filled with a demo pair, then the message its
 * connection test gives, and saves the settings. It then opens a main window whose collector runs
 * through the open platform, caught once at 30 rows and again at the end. Settings go to a
 * temporary folder through the store factory, which is reset before returning. The dialog's save
 * comes before the collector's refresh, which reads the same store.
 */
#include "open_api_screens.h"

#include "shots.h"

#include "collect/open_api_settings.h"
#include "net/pump.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/open_api_collector.h"
#include "ui/open_api_settings_dialog.h"

#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int SaveOpenApiScreens(const QString& dir) {
    int failed = 0;
    tk::test::ServerProcess search;
    if (!search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--delay-ms", "250"})) {
        std::fprintf(stderr, "open platform shots: sample-search did not start\n");
        return 1;
    }
    // A settings folder of the shots' own; the demo pair of sample-search; no keyring (the 0600 file).
    QTemporaryDir folder;
    // The store sits in a subfolder of the temporary folder. The lambda keeps its own copy of the
    // path.
    const std::string settings = folder.path().toStdString() + "/taoke";
    tk::SetOpenApiStoreFactory([settings] { return tk::OpenApiSettingsStore(settings, nullptr); });

    tk::AppState app;
    app.settings.searchHost = search.hostPort();
    app.settings.openApiUrl = "http://" + search.hostPort() + "/router/rest";
    tk::MessageRecorder quiet;

    {
        // The dialog lives only in this block, so it is gone before the main window opens.
        tk::OpenApiSettingsDialog dialog(app.settings.openApiUrl);
        dialog.编辑框_AppKey->setText("10000001");
        dialog.编辑框_AppSecret->setText("sample-secret-0001");
        dialog.编辑框_PID->setText("mm_123456_7890_109876");
        dialog.组合框_排序->setCurrentIndex(1);
        dialog.选择框_开放平台->setChecked(true);
        dialog.show();
        tk::WaitPumping(200);
        failed += tk::shots::Save(dialog, dir, "open-api-settings.png");
        dialog.testConnection();
        // The test's result is recorded by quiet rather than shown. Its text and icon are redrawn
        // as a box over the dialog.
        failed += tk::shots::Save(
            tk::shots::WithMessageBox(dialog, {quiet.last().text, quiet.last().icon, {}}), dir,
            "open-api-test-connection.png");
        // Writes the pair through the factory's store, where refresh below finds it.
        dialog.save();
    }

    auto* w = new tk::MainWindow(app);
    // Keeps the width and sets the height to 650.
    w->resize(w->width(), 650);
    w->show();
    w->showCollector();
    w->collector->openApi()->refresh();
    w->collector->编辑框3->setText(QString::fromUtf8("T恤"));
    w->collector->编辑框4->setText("500");
    w->collector->编辑框10->setText("3");
    w->collector->选择框2->setChecked(true);
    w->collector->选择框4->setChecked(true);
    w->collector->选择框10->setChecked(true);
    bool caught = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The shot is saved once, on the first 20 ms tick during StartCollection with at least 30
        // rows. A run that stays below 30 rows leaves it out without counting a failure.
        if (!caught && w->collector->products()->count() >= 30) {
            caught = true;
            failed += tk::shots::Save(w->grab().toImage(), dir, "open-api-collecting.png");
        }
    });
    watch.start(20);
    w->collector->StartCollection();
    watch.stop();
    failed += tk::shots::Save(w->grab().toImage(), dir, "open-api-collector.png");
    delete w;
    // Reset while the folder still exists. The folder is removed on return.
    tk::SetOpenApiStoreFactory({});
    return failed;
}
