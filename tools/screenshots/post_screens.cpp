/*
 * Collects one page of 连衣裙 through the open platform, after writing a demo pair straight into a
 * temporary settings store. It then shoots the post template dialog for the first product with a
 * coupon, both as opened and with a no-coupon template using an unknown field. Next it appends a
 * hand-made record to the list, selects the last thirteen rows and triggers 复制文案. The closing
 * message of that batch, recorded by quiet, is redrawn over the window. The store factory is reset
 * before returning.
 */
#include "post_screens.h"

#include "shots.h"

#include "collect/open_api_settings.h"
#include "collect/post_batch.h"
#include "net/pump.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/open_api_collector.h"
#include "ui/open_api_settings_dialog.h"
#include "ui/post_actions.h"
#include "ui/post_template_dialog.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdio>

int SavePostScreens(const QString& dir) {
    int failed = 0;
    tk::test::ServerProcess search;
    if (!search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0"})) {
        std::fprintf(stderr, "post shots: sample-search did not start\n");
        return 1;
    }
    QTemporaryDir folder;
    const std::string settings = folder.path().toStdString() + "/taoke";
    tk::SetOpenApiStoreFactory([settings] { return tk::OpenApiSettingsStore(settings, nullptr); });
    // Saved before the window exists, so refresh finds the open platform already set up.
    tk::OpenApiStore().save({"10000001", "mm_123456_7890_109876", "", true}, "sample-secret-0001");

    tk::AppState app;
    app.settings.searchHost = search.hostPort();
    app.settings.openApiUrl = "http://" + search.hostPort() + "/router/rest";
    tk::MessageRecorder quiet;
    auto* w = new tk::MainWindow(app);
    w->resize(w->width(), 650);
    w->show();
    w->showCollector();
    w->collector->openApi()->refresh();
    w->collector->编辑框3->setText(QString::fromUtf8("连衣裙"));
    w->collector->编辑框10->setText("1");
    w->collector->StartCollection();

    auto* list = w->collector->商品列表框;
    int couponRow = 0;
    while (couponRow + 1 < list->products()->count() && !tk::HasCoupon(list->products()->record(couponRow))) ++couponRow;
    {
        // The dialog is scoped to this block and closes before the batch part.
        tk::PostTemplateDialog dialog(list->products()->record(couponRow), w);
        dialog.编辑框_有券模板->setFocus();
        dialog.show();
        tk::WaitPumping(200);
        failed += tk::shots::Save(dialog, dir, "post-template-dialog.png");
        // A template with a field the engine does not know: marked, 保存 off.
        dialog.编辑框_无券模板->setPlainText(QString::fromUtf8("{标题}\n【价格】{价钱}元\n{淘口令}"));
        tk::WaitPumping(100);
        // Pumping first lets the dialog react to the new text before the grab.
        failed += tk::shots::Save(dialog, dir, "post-template-fault.png");
    }

    // Twelve products and one whose link takes no 淘口令, copied at once.
    tk::ProductRecord odd = list->products()->record(0);
    // The number continues the list's numbering, one past the current count.
    odd[tk::ColNumber] = std::to_string(list->products()->count() + 1);
    odd[tk::ColTitle] = tk::Gbk("手工添加的商品");
    // With the short title cleared and a link outside the search service, this record differs from
    // the collected ones.
    odd.extras[tk::ExtraShortTitle].clear();
    odd.extras[tk::ExtraPromotionLink] = "https://example.com/item/42";
    list->products()->append(odd);
    const int last = list->products()->count() - 1;
    // last - 12 to last covers 13 rows, the twelve collected rows before it plus the appended one.
    // With 41 rows, for example, that is rows 28 to 40. ClearAndSelect drops any earlier
    // selection.
    list->selectionModel()->select(
        QItemSelection(list->model()->index(last - 12, 0), list->model()->index(last, tk::kProductColumnCount - 1)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Brings the selected rows, at the end of the list, into view.
    list->scrollToBottom();
    w->collector->posts()->复制文案->trigger();
    tk::WaitPumping(50);
    // quiet holds the message the batch showed; it is drawn here as the user would see it.
    failed += tk::shots::Save(tk::shots::WithMessageBox(*w, {quiet.last().text, quiet.last().icon, {}}), dir,
                              "post-batch-message.png");
    delete w;
    // Reset while the folder still exists. The folder is removed on return.
    tk::SetOpenApiStoreFactory({});
    return failed;
}
