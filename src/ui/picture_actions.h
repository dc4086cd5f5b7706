#pragma once
// The collector's picture entries: 显示图片 (the list's thumbnails, remembered), 下载图片 (the main pictures of
// the selected rows into a folder) and 导出图片 (thumbnails in an Excel file). Whichever list it is given gets
// its pictures from one loader.
#include "collect/export.h"
#include "ui/picture_loader.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace tk {

class PopupMenu;
class ProductListView;

class PictureActions : public QObject {
    Q_OBJECT
public:
    // menu: the list's pop-up menu (also the 更多 menu); columnMenu: the list header's 导出列 menu, which gets the
    // 导出图片 tick (none: a list whose exports follow another list's ticks); owner: the window the dialogs and
    // messages belong to.
    PictureActions(ProductListView* list, PopupMenu* menu, QMenu* columnMenu, QWidget* owner);

    // Saves the main pictures of the selected rows (all rows when none is selected) into a folder the user
    // picks, with progress and a stop, and closes with "已保存 N 张图片，M 张失败".
    void downloadPictures();
    bool exportWithPictures() const;
    // The thumbnails an XLSX export embeds, fetched before the file is written (progress and a stop; rows not
    // reached keep an empty cell).
    XlsxPictures sheetPictures(const std::vector<ProductRecord>& rows);

    PictureLoader* loader() const { return m_loader; }

    QAction* 显示图片 = nullptr;
    QAction* 下载图片 = nullptr;
    QAction* 导出图片 = nullptr;

private:
    QList<int> chosenRows() const;
    ProductListView* m_list;
    QPointer<QWidget> m_owner;
    PictureLoader* m_loader;
};

// The folder dialog of 下载图片. Test hook: while set, it answers instead of a dialog (empty: cancelled).
using FolderHook = std::function<QString()>;
void SetFolderHook(FolderHook hook);
QString AskFolder(QWidget* owner, const QString& caption);

inline constexpr const char* kShowPicturesEntry = "显示图片";
inline constexpr const char* kDownloadPicturesEntry = "下载图片";
inline constexpr const char* kExportPicturesEntry = "导出图片";
inline constexpr const char* kNoRowsForPictures = "列表中还没有商品，请先采集";

} // namespace tk
