/*
 * Adds extra controls and actions around the collector's product list. It adds a duplicate-filter
 * box whose state is kept in collector.ini. It adds a header menu of export ticks for the coupon
 * and picture columns, which addTicks merges into a save choice. It appends copy and open entries
 * to the list's pop-up menu, opens a row on double-click, and filters the view's keys so Ctrl+C
 * copies whole rows. Every copy and open works on the view's selected rows in their on-screen
 * order and decodes each cell with FromGbk.
 */
#include "ui/collector_extras.h"

#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace tk {

namespace {

// The box reads this key once at construction and writes it again on every toggle.
const char* const kDedupeKey = "collector/dedupe";
// Opening hundreds of browser tabs by mistake helps nobody.
constexpr int kMostPagesOpened = 20;

} // namespace

// Each call opens a new QSettings on the INI file, so no settings object is kept between callers.
QSettings CollectorSettings() { return QSettings(CollectorSettingsPath(), QSettings::IniFormat); }

QString CollectorSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/collector.ini");
}

CollectorExtras::CollectorExtras(QGroupBox* conditions, ProductListView* list, PopupMenu* listMenu)
    : QObject(list), m_list(list) {
    // In the group's title line at its right end (the row beside 包邮商品 holds the open platform's sort box);
    // unticked at first, so that a run lists what the service sends unless asked otherwise.
    选择框_去除重复 = new QCheckBox(U(kDedupeBoxText), conditions);
    选择框_去除重复->setObjectName(QStringLiteral("选择框_去除重复"));
    选择框_去除重复->setGeometry(136, 0, 96, 18);
    选择框_去除重复->setAutoFillBackground(true); // covers the frame line like the group's own title
    选择框_去除重复->setFont(UiFont(12));
    // An absent key reads as false, so a first start lists duplicates.
    选择框_去除重复->setChecked(CollectorSettings().value(QString::fromLatin1(kDedupeKey), false).toBool());
    connect(选择框_去除重复, &QCheckBox::toggled, this,
            [](bool on) { CollectorSettings().setValue(QString::fromLatin1(kDedupeKey), on); });

    // The save group has no room left: the coupon columns' ticks sit in the list header's menu.
    列菜单 = new PopupMenu(U(kColumnMenuTitle), list);
    列菜单->setObjectName(U(kColumnMenuTitle));
    // couponTicks[i] belongs to kCouponTicks[i], and addTicks relies on that same index order to
    // map each tick to its column.
    for (size_t i = 0; i < kCouponTicks.size(); ++i) {
        const int column = kCouponTicks[i].column;
        QAction* tick = 列菜单->addAction(U(kProductColumns[static_cast<size_t>(column)].header));
        tick->setCheckable(true);
        tick->setObjectName(QString::fromLatin1(kCouponTicks[i].name));
        couponTicks[i] = tick;
    }
    pictureTick = 列菜单->addAction(U(kPictureColumnHeader));
    pictureTick->setCheckable(true);
    pictureTick->setObjectName(QString::fromLatin1(kPictureColumnName));
    list->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu opens at the mouse wherever the header is right-clicked, whichever section is under
    // it.
    connect(list->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [this] { static_cast<PopupMenu*>(列菜单)->popUpAtMouse(); });

    listMenu->addSeparator();
    // These entries follow a separator, below the menu's own entries.
    复制标题 = listMenu->addEntry(U(kCopyTitleEntry), [this] { copyColumn(ColTitle); });
    复制链接 = listMenu->addEntry(U(kCopyLinkEntry), [this] { copyColumn(ColLink); });
    打开商品页面 = listMenu->addEntry(U(kOpenItemEntry), [this] { openSelected(); });

    connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A double-click outside any row gives an invalid index and opens nothing.
        if (index.isValid()) openRow(index.row());
    });
    // The view's own Ctrl+C copies one cell; whole rows are what a spreadsheet wants.
    list->installEventFilter(this);
}

bool CollectorExtras::dedupe() const { return 选择框_去除重复->isChecked(); }

void CollectorExtras::addTicks(ExportChoice& choice) const {
    for (size_t i = 0; i < kCouponTicks.size(); ++i)
        if (couponTicks[i]->isChecked()) choice.ticked[static_cast<size_t>(kCouponTicks[i].column)] = true;
    choice.picture = pictureTick->isChecked();
}

QList<int> CollectorExtras::selectedRows() const { return m_list->selectedRowsInOrder(); }

QString CollectorExtras::selectedCells(int column) const {
    QStringList cells;
    // For example, with rows 3 and 1 selected and row 1 shown first, the result is row 1's cell, a
    // newline, then row 3's cell, with no trailing newline.
    for (int row : selectedRows()) cells << FromGbk(m_list->products()->cell(row, column));
    return cells.join(QLatin1Char('\n'));
}

QString CollectorExtras::selectedRowsText() const {
    // The columns as shown: in their on-screen order, hidden ones left out.
    const QHeaderView* header = m_list->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        // This maps the on-screen position to the model column, so a dragged header order is kept.
        // Sections at or beyond kProductColumnCount are never copied.
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && logical < kProductColumnCount) columns << logical;
    }
    QStringList lines;
    for (int row : selectedRows()) {
        QStringList cells;
        for (int column : columns) cells << FromGbk(m_list->products()->cell(row, column));
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void CollectorExtras::copyColumn(int column) const {
    // With nothing selected, the clipboard keeps whatever it held.
    if (!selectedRows().isEmpty()) QApplication::clipboard()->setText(selectedCells(column));
}

void CollectorExtras::copyRows() const {
    if (!selectedRows().isEmpty()) QApplication::clipboard()->setText(selectedRowsText());
}

void CollectorExtras::openRow(int row) const {
    const QString link = FromGbk(m_list->products()->cell(row, ColLink));
    // A row with an empty link opens no page.
    if (!link.isEmpty()) OpenInBrowser(QUrl(link));
}

void CollectorExtras::openSelected() const {
    int opened = 0;
    for (int row : selectedRows()) {
        // Rows without a link are skipped and not counted. With 30 selected rows that all have
        // links, only the first 20 open.
        if (opened == kMostPagesOpened) break;
        if (m_list->products()->cell(row, ColLink).empty()) continue;
        openRow(row);
        ++opened;
    }
}

bool CollectorExtras::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copyRows();
        return true;
    }
    // All other events and watched objects go on to the default handling.
    return QObject::eventFilter(watched, event);
}

} // namespace tk
