#pragma once
// What the collector offers beyond its form: the duplicate filter's box, the coupon columns' export ticks in
// the list header's menu, and the list's own actions (copy, open the item, Ctrl+C, double-click).
#include "collect/export.h"

#include <QObject>
#include <QSettings>
#include <QString>

#include <array>

class QAction;
class QCheckBox;
class QGroupBox;
class QMenu;

namespace tk {

class PopupMenu;
class ProductListView;

class CollectorExtras : public QObject {
    Q_OBJECT
public:
    // conditions: the group "扩展条件"; listMenu: the list's pop-up menu, whose own entries come first.
    CollectorExtras(QGroupBox* conditions, ProductListView* list, PopupMenu* listMenu);

    bool dedupe() const;
    // Adds the ticked coupon columns to the choice of the save group's boxes.
    void addTicks(ExportChoice& choice) const;

    // The selected rows, in the order shown.
    QString selectedCells(int column) const;
    QString selectedRowsText() const;
    void copyColumn(int column) const;
    void copyRows() const;
    void openSelected() const;
    void openRow(int row) const;

    QCheckBox* 选择框_去除重复 = nullptr;
    QMenu* 列菜单 = nullptr; // the list header's context menu
    std::array<QAction*, 4> couponTicks{};
    QAction* pictureTick = nullptr; // 主图链接
    QAction* 复制标题 = nullptr;
    QAction* 复制链接 = nullptr;
    QAction* 打开商品页面 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<int> selectedRows() const;
    ProductListView* m_list;
};

// Where the collector's remembered choices live: a file in the user's config folder.
QString CollectorSettingsPath();
QSettings CollectorSettings();

inline constexpr const char* kDedupeBoxText = "去除重复商品";
inline constexpr const char* kCopyTitleEntry = "复制标题";
inline constexpr const char* kCopyLinkEntry = "复制链接";
inline constexpr const char* kOpenItemEntry = "打开商品页面";
inline constexpr const char* kColumnMenuTitle = "导出列";

} // namespace tk
