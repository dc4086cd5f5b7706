/*
 * Adds the picture entries to a product list's menus and runs their batches. The constructor gives
 * the list a PictureLoader over the shared store. It restores the show and export ticks from
 * CollectorSettings and saves each tick when it toggles. downloadPictures and sheetPictures copy
 * the chosen records into shared vectors, then run a batch through WithProgress. WithProgress
 * waits on a worker behind a window-modal progress dialog, whose stop button sets a flag the batch
 * reads. AskFolder starts at the folder last saved, unless a hook answers instead.
 */
#include "ui/picture_actions.h"

#include "collect/picture_batch.h"
#include "text/encoding.h"
#include "ui/collector_extras.h"
#include "ui/message_box.h"
#include "ui/page_kit.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressDialog>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <memory>

namespace tk {

namespace {
const char* const kShowPicturesKey = "pictures/show";
const char* const kExportPicturesKey = "pictures/export";
const char* const kPictureFolderKey = "pictures/folder";
FolderHook g_folderHook;

// Runs a batch of pictures on a worker behind a progress dialog with a stop button; events keep flowing.
template <class Result, class Batch>
Result WithProgress(QWidget* owner, const QString& label, int total, Batch batch) {
    // The maximum is at least 1, so an empty batch still gives the bar a valid range (0 to 1).
    QProgressDialog dialog(label, U("停止"), 0, std::max(total, 1), owner);
    dialog.setWindowTitle(U("信息："));
    dialog.setWindowModality(Qt::WindowModal);
    // Neither closes nor resets the dialog when the bar reaches its end. The dialog lives until
    // the batch returns.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    // A duration of 0 shows the dialog at once, even for a short batch.
    dialog.setMinimumDuration(0);
    dialog.setValue(0);
    // The flag is shared, so the worker's closure holds it even after the dialog has gone.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [stop] { *stop = true; });
    QPointer<QProgressDialog> shown(&dialog);
    // Progress is called on the worker and posts to the GUI thread. Nothing is posted to a dialog
    // that has been destroyed.
    PictureProgress progress = [shown](int done, int) {
        page::OnGuiThreadIfAlive(shown, [done](QProgressDialog& d) {
            // The bar only moves forward. If a report for done 3 lands after one for done 5, it is
            // ignored and the bar stays at 5.
            if (done > d.value()) d.setValue(done);
        });
    };
    // No stop is given to the wait. A press of the stop button only sets the flag, and the wait
    // lasts until the batch returns what it has.
    Result result = page::OnWorkerPumping<Result>([batch = std::move(batch), progress, stop]() mutable {
        return batch(progress, stop.get());
    });
    return result;
}
} // namespace

// An empty hook restores the real dialog, because AskFolder tests it for being set.
void SetFolderHook(FolderHook hook) { g_folderHook = std::move(hook); }

QString AskFolder(QWidget* owner, const QString& caption) {
    if (g_folderHook) return g_folderHook();
    QString start = CollectorSettings().value(QString::fromLatin1(kPictureFolderKey)).toString();
    // With no saved folder, the dialog starts in the platform's pictures location.
    if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QFileDialog::getExistingDirectory(owner, caption, start);
}

PictureActions::PictureActions(ProductListView* list, PopupMenu* menu, QMenu* columnMenu, QWidget* owner)
    : QObject(list), m_list(list), m_owner(owner), m_loader(new PictureLoader(SharedPictureStore(), list)) {
    list->setPictureLoader(m_loader);
    menu->addSeparator();
    // The entry's own callback does nothing; its effect comes from the toggled connection below.
    显示图片 = menu->addEntry(U(kShowPicturesEntry), [] {});
    显示图片->setObjectName(QStringLiteral("显示图片"));
    显示图片->setCheckable(true);
    // The tick is restored before the connection exists, so restoring it does not write the
    // setting back. The list is told directly on the next line instead.
    显示图片->setChecked(CollectorSettings().value(QString::fromLatin1(kShowPicturesKey), false).toBool());
    list->setShowPictures(显示图片->isChecked());
    connect(显示图片, &QAction::toggled, list, [list](bool on) {
        list->setShowPictures(on);
        CollectorSettings().setValue(QString::fromLatin1(kShowPicturesKey), on);
    });
    下载图片 = menu->addEntry(U(kDownloadPicturesEntry), [this] { downloadPictures(); });
    下载图片->setObjectName(QStringLiteral("下载图片"));
    // Without a column menu, 导出图片 stays null, and exportWithPictures answers false.
    if (!columnMenu) return;
    columnMenu->addSeparator();
    导出图片 = columnMenu->addAction(U(kExportPicturesEntry));
    导出图片->setObjectName(QStringLiteral("导出图片"));
    导出图片->setCheckable(true);
    导出图片->setToolTip(U("保存为 Excel 工作簿（.xlsx）时，在第一列放入每个商品的图片"));
    导出图片->setChecked(CollectorSettings().value(QString::fromLatin1(kExportPicturesKey), false).toBool());
    connect(导出图片, &QAction::toggled, this,
            [](bool on) { CollectorSettings().setValue(QString::fromLatin1(kExportPicturesKey), on); });
}

bool PictureActions::exportWithPictures() const { return 导出图片 && 导出图片->isChecked(); }

QList<int> PictureActions::chosenRows() const {
    QList<int> rows = m_list->selectedRowsInOrder();
    // With no selection, every row of the list is chosen in order. An empty list gives no rows.
    if (rows.isEmpty())
        for (int row = 0; row < m_list->products()->count(); ++row) rows.push_back(row);
    return rows;
}

void PictureActions::downloadPictures() {
    // The folder dialog and the progress wait both run nested event loops, during which this
    // object can be destroyed; self is checked after each.
    const QPointer<PictureActions> self(this);
    const QList<int> rows = chosenRows();
    if (rows.isEmpty()) {
        ShowMessage({Gbk(kNoRowsForPictures), MessageIcon::None, {}}, m_owner);
        return;
    }
    const QString folder = AskFolder(m_owner, U(kDownloadPicturesEntry));
    // An empty folder means the dialog was cancelled, and nothing is saved or remembered.
    if (!self || folder.isEmpty()) return;
    CollectorSettings().setValue(QString::fromLatin1(kPictureFolderKey), folder);
    // The records are copied into a shared vector, so the worker reads its own copy whatever
    // happens to the list meanwhile.
    auto records = std::make_shared<std::vector<ProductRecord>>();
    for (int row : rows) records->push_back(m_list->products()->record(row));
    std::shared_ptr<PictureStore> store = SharedPictureStore();
    const PictureSaveSummary summary = WithProgress<PictureSaveSummary>(
        m_owner, U("正在下载图片…"), static_cast<int>(records->size()),
        [records, folder, store](const PictureProgress& progress, const std::atomic<bool>* stop) {
            return SaveProductPictures(*records, folder, *store, progress, stop);
        });
    if (!self) return;
    ShowMessage({Utf8ToGbk(PictureSaveMessage(summary)), MessageIcon::None, {}}, m_owner);
}

XlsxPictures PictureActions::sheetPictures(const std::vector<ProductRecord>& rows) {
    // The rows are copied, as in downloadPictures, for the worker to own.
    auto records = std::make_shared<std::vector<ProductRecord>>(rows);
    std::shared_ptr<PictureStore> store = SharedPictureStore();
    XlsxPictures pictures;
    pictures.size = kSheetThumbnailSize;
    pictures.thumbnails = WithProgress<std::vector<std::string>>(
        m_owner, U("正在获取商品图片…"), static_cast<int>(rows.size()),
        [records, store](const PictureProgress& progress, const std::atomic<bool>* stop) {
            return SheetThumbnails(*records, *store, kSheetThumbnailSize, progress, stop);
        });
    return pictures;
}

} // namespace tk
