/*
 * Keeps product rows in a compact table model and shows them in a view built for lists that keep
 * growing. The model appends each row's fields and extras to one text buffer, with a start offset
 * per field. A separate display order maps view rows to stored rows, so sorting only permutes that
 * order. The view gives every row a fixed height and skips the full relayout and repaint when rows
 * arrive only below the visible area. ListScrollBar holds back range-change repaints. A hidden
 * picture column, a loader fed with visible addresses and a popup preview all work from the
 * model's extras.
 */
#include "ui/product_list.h"

#include "text/encoding.h"
#include "text/numbers.h"
#include "ui/product_pictures.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <numeric>

namespace tk {

ProductListModel::ProductListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ProductListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int ProductListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kProductColumnCount + 1; // the data columns and the view's picture column
}

bool ProductListModel::isNumericColumn(int column) {
    switch (column) {
    case ColNumber:
    case ColPrice:
    case ColRate:
    case ColCommission:
    case ColPromotion:
    case ColSales:
    case ColItemId: return true;
    default: return false;
    }
}

// The m_cellLook hook, when set, may answer any role for a data cell; an invalid answer falls back
// to the stored text. The picture column lies past kProductColumnCount and gets nothing here,
// leaving it to its delegate.
QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() || index.column() >= kProductColumnCount) return {};
    if (m_cellLook) {
        QVariant look = m_cellLook(*this, index.row(), index.column(), role);
        if (look.isValid()) return look;
    }
    switch (role) {
    case Qt::DisplayRole: return FromGbk(cell(index.row(), index.column()));
    case Qt::ToolTipRole:
        if (index.column() == ColTitle || index.column() == ColLink || index.column() == ColNick)
            return FromGbk(cell(index.row(), index.column()));
        return {};
    case Qt::TextAlignmentRole:
        if (isNumericColumn(index.column())) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant ProductListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Sections up to kPictureColumn have titles: kPictureColumn has its own, and the rest come
    // from kProductColumns.
    if (orientation != Qt::Horizontal || section < 0 || section > kPictureColumn) return {};
    if (role == Qt::DisplayRole && section == kPictureColumn) return QString::fromUtf8(kPictureColumnTitle);
    if (role == Qt::DisplayRole) return QString::fromUtf8(kProductColumns[static_cast<size_t>(section)].header);
    return {};
}

// Each row adds one start offset per column and per extra, then one closing offset, so every field
// ends where the next starts. Example: with m_text 100 bytes long and a first column of "59.9",
// that column starts at 100 and the next at 104. The new stored index goes to the end of m_order,
// so a new row shows last whatever the current order.
void ProductListModel::append(const ProductRecord& row) {
    const auto stored = static_cast<uint32_t>(m_bounds.size() / kBounds);
    const int at = count();
    beginInsertRows({}, at, at);
    for (int col = 0; col < kProductColumnCount; ++col) {
        m_bounds.push_back(static_cast<uint32_t>(m_text.size()));
        m_text += row[col];
    }
    for (const std::string& extra : row.extras) {
        m_bounds.push_back(static_cast<uint32_t>(m_text.size()));
        m_text += extra;
    }
    m_bounds.push_back(static_cast<uint32_t>(m_text.size()));
    m_order.push_back(stored);
    // A row that arrives after a sort stands at the end, so the list is no longer in that order.
    m_sortColumn = -1;
    endInsertRows();
}

void ProductListModel::clear() {
    beginResetModel();
    // Give the memory back: a cleared list of a long run should not keep its peak.
    std::string().swap(m_text);
    std::vector<uint32_t>().swap(m_bounds);
    std::vector<uint32_t>().swap(m_order);
    m_sortColumn = -1;
    endResetModel();
}

// The display row is mapped through m_order to its stored row, and the field's length is the gap
// to the following start offset. Callers check the bounds first.
std::string_view ProductListModel::storedText(int row, int field) const {
    const uint32_t s = m_order[static_cast<size_t>(row)];
    const uint32_t begin = cellBegin(s, field);
    return std::string_view(m_text).substr(begin, cellBegin(s, field + 1) - begin);
}

std::string_view ProductListModel::cell(int row, int column) const {
    if (row < 0 || row >= count() || column < 0 || column >= kProductColumnCount) return {};
    return storedText(row, column);
}

std::string_view ProductListModel::extra(int row, ProductExtra which) const {
    if (row < 0 || row >= count() || which < 0 || which >= kProductExtraCount) return {};
    // Extras are stored right after the columns, so extra which is field kProductColumnCount +
    // which.
    return storedText(row, int{kProductColumnCount} + which);
}

ProductRecord ProductListModel::record(int row) const {
    ProductRecord r;
    for (int col = 0; col < kProductColumnCount; ++col) r[col] = std::string(cell(row, col));
    for (int e = 0; e < kProductExtraCount; ++e) r.extras[static_cast<size_t>(e)] = std::string(extra(row, ProductExtra(e)));
    return r;
}

// Records come out in display order, so a sorted list yields sorted records.
std::vector<ProductRecord> ProductListModel::records() const {
    std::vector<ProductRecord> out;
    out.reserve(m_order.size());
    for (int row = 0; row < count(); ++row) out.push_back(record(row));
    return out;
}

void ProductListModel::sort(int column, Qt::SortOrder order) {
    // An out-of-range column, the picture column included, or an empty list returns without
    // signals and leaves the sort state as it was.
    if (column < 0 || column >= kProductColumnCount || m_order.empty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<uint32_t> storedBefore;
    storedBefore.reserve(static_cast<size_t>(before.size()));
    // The stored rows behind the persistent indexes are noted before the order changes, so they
    // can be found again afterwards.
    for (const QModelIndex& i : before) storedBefore.push_back(m_order[static_cast<size_t>(i.row())]);

    auto text = [&](uint32_t stored) {
        const uint32_t b = cellBegin(stored, column);
        return std::string_view(m_text).substr(b, cellBegin(stored, column + 1) - b);
    };
    const bool descending = order == Qt::DescendingOrder;
    if (isNumericColumn(column)) {
        // Keys read once: a 50,000-row sort would otherwise parse each cell some thirty times.
        std::vector<double> key(m_bounds.size() / kBounds);
        // key is indexed by stored row, not view row, and so is sized to all stored rows.
        for (uint32_t s : m_order) key[s] = TextToNumber(text(s));
        // stable_sort keeps equal keys in their previous order. Descending swaps the arguments
        // instead of reversing, so ties keep that order both ways.
        std::stable_sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
            return descending ? key[b] < key[a] : key[a] < key[b];
        });
    } else {
        // Compares the stored bytes, so the order follows byte values, not a locale's collation.
        std::stable_sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) {
            return descending ? text(b) < text(a) : text(a) < text(b);
        });
    }

    // Selections and the current row follow their rows.
    std::vector<int> shownAt(m_bounds.size() / kBounds);
    // shownAt inverts m_order: with m_order {2,0,1}, shownAt is {1,2,0}, so an index on stored row
    // 2 moves to view row 0.
    for (size_t row = 0; row < m_order.size(); ++row) shownAt[m_order[row]] = static_cast<int>(row);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.push_back(index(shownAt[storedBefore[static_cast<size_t>(i)]], before[i].column()));
    changePersistentIndexList(before, after);
    // Recorded so dropArrow and the picture column's handler know which column the current order
    // belongs to.
    m_sortColumn = column;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// When every row added since the last layout arrived out of sight, only the geometry is updated
// and the full layout with its repaint is skipped. Both flags are cleared on each call, so the
// next batch of inserts starts afresh.
void ProductListView::doItemsLayout() {
    const bool skipPaint = m_onlyAppendedOutOfSight;
    m_onlyAppendedOutOfSight = false;
    m_layoutPending = false;
    if (!skipPaint) return QTableView::doItemsLayout();
    updateGeometries();
}

// Everything besides the row count that decides the table's geometry; onlyRowsAppended compares it
// with the snapshot from the last full pass.
ProductListView::LaidOut ProductListView::laidOut() const {
    const QHeaderView* columns = horizontalHeader();
    LaidOut now;
    now.view = size();
    now.viewport = viewport()->size();
    now.columnsLength = columns->length();
    now.columns = columns->count();
    now.columnOffset = columns->offset();
    now.hiddenRows = verticalHeader()->hiddenSectionCount();
    now.hMaximum = horizontalScrollBar()->maximum();
    now.hPageStep = horizontalScrollBar()->pageStep();
    now.vPageStep = verticalScrollBar()->pageStep();
    now.vScrollMode = verticalScrollMode();
    now.hScrollMode = horizontalScrollMode();
    now.rows = verticalHeader()->count();
    return now;
}

bool ProductListView::onlyRowsAppended() const {
    // True only after a full pass, with the vertical bar shown and scrollable, more rows than
    // before and every other snapshot value unchanged.
    if (m_laidOut.rows < 0 || !verticalScrollBar()->isVisible() || verticalScrollBar()->maximum() <= 0) return false;
    LaidOut now = laidOut();
    if (now.rows <= m_laidOut.rows) return false;
    now.rows = m_laidOut.rows;
    return now == m_laidOut;
}

void ProductListView::updateGeometries() {
    if (!onlyRowsAppended()) {
        // A full pass refreshes the snapshot; the shortcut below only resets the vertical range
        // and the stored row count.
        QTableView::updateGeometries();
        m_laidOut = laidOut();
        return;
    }
    // The vertical part of the table's own pass: the rows that fit from the end decide the range.
    const QHeaderView* rows = verticalHeader();
    const int rowCount = rows->count();
    const int viewportHeight = viewport()->height();
    int rowsInViewport = 0;
    // Counts the visible rows that fit from the bottom. Example: 1000 rows of 22 px in a 220-px
    // viewport fit 10, since the eleventh reaches 242 px. The per-item range is then 0 to 990, and
    // the per-pixel range 0 to 22000 − 220 = 21780.
    for (int height = 0, row = rowCount - 1; row >= 0; --row) {
        const int logical = rows->logicalIndex(row);
        if (rows->isSectionHidden(logical)) continue;
        height += rows->sectionSize(logical);
        if (height > viewportHeight) break;
        ++rowsInViewport;
    }
    // At least one, for a row taller than the viewport.
    rowsInViewport = std::max(rowsInViewport, 1);
    QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() == QAbstractItemView::ScrollPerItem)
        bar->setRange(0, rowCount - rows->hiddenSectionCount() - rowsInViewport);
    else
        bar->setRange(0, rows->length() - viewportHeight);
    // The next append is compared against this count.
    m_laidOut.rows = rowCount;
    // QTableView's own pass is skipped, since the lines above replace it, and only the base
    // class's runs.
    QAbstractItemView::updateGeometries();
}

void ProductListModel::rowChanged(int row) {
    // Only the data columns are reported; the picture column is left out.
    if (row >= 0 && row < count()) emit dataChanged(index(row, 0), index(row, kProductColumnCount - 1));
}

size_t ProductListModel::storageBytes() const {
    // Counts reserved capacity, not used size, so the figure drops once clear() releases the
    // buffers.
    return m_text.capacity() + m_bounds.capacity() * sizeof(uint32_t) + m_order.capacity() * sizeof(uint32_t);
}

// ---------------------------------------------------------------------------------------------------------
ListScrollBar::ListScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent), m_rangePace(250, [this] { QScrollBar::sliderChange(SliderRangeChange); }) {}

// Gathers the sub-control rectangles and states that decide how the bar is painted, so a range
// change that would paint the same bar can be spotted.
ListScrollBar::Look ListScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    auto part = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    Look l;
    l.slider = part(QStyle::SC_ScrollBarSlider);
    l.addPage = part(QStyle::SC_ScrollBarAddPage);
    l.subPage = part(QStyle::SC_ScrollBarSubPage);
    l.addLine = part(QStyle::SC_ScrollBarAddLine);
    l.subLine = part(QStyle::SC_ScrollBarSubLine);
    l.atMinimum = option.sliderValue == option.minimum;
    l.atMaximum = option.sliderValue == option.maximum;
    l.empty = option.minimum == option.maximum;
    l.state = static_cast<int>(option.state);
    l.active = static_cast<int>(option.activeSubControls);
    return l;
}

void ListScrollBar::sliderChange(SliderChange change) {
    // Other changes go straight to the base. A range change whose look matches the last painted
    // one is dropped; the rest go to m_rangePace, whose callback later hands SliderRangeChange to
    // the base.
    if (change != SliderRangeChange) return QScrollBar::sliderChange(change);
    if (m_paintedValid && look() == m_painted) return;
    m_rangePace.changed();
}

void ListScrollBar::paintEvent(QPaintEvent* event) {
    // Tells m_rangePace the bar was painted, then records the painted look for sliderChange to
    // compare with.
    m_rangePace.shown();
    m_painted = look();
    m_paintedValid = true;
    QScrollBar::paintEvent(event);
}

ProductListView::ProductListView(QWidget* parent) : QTableView(parent), m_model(new ProductListModel(this)) {
    // The view's own links to the bar it replaces go with that bar.
    auto* scrollBar = new ListScrollBar;
    setVerticalScrollBar(scrollBar);
    connect(scrollBar, &QAbstractSlider::actionTriggered, this, &ProductListView::verticalScrollbarAction);
    connect(scrollBar, &QAbstractSlider::valueChanged, this, &ProductListView::verticalScrollbarValueChanged);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFont(UiFont(12));

    // One fixed line per row: the view never measures rows, which keeps it smooth at any length.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(22);
    rows->setMinimumSectionSize(22);

    QHeaderView* columns = horizontalHeader();
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignCenter);
    columns->setFont(UiFont(12));
    // Widths come from kProductColumns; the picture column is sized separately below.
    for (int col = 0; col < kProductColumnCount; ++col)
        columns->resizeSection(col, kProductColumns[static_cast<size_t>(col)].width);
    // Section -1 starts with no arrow. setSortingEnabled then sorts by that section, which sort()
    // ignores.
    columns->setSortIndicator(-1, Qt::AscendingOrder);
    columns->setSortIndicatorShown(true);
    setSortingEnabled(true);
    // Rows that come in after a sort, and a cleared list, are no longer in the order the arrow shows.
    auto dropArrow = [this, columns] {
        // The arrow is dropped only when the model reports no sorted column, so an append or reset
        // clears it but a sort does not.
        if (m_model->sortedColumn() < 0 && columns->sortIndicatorSection() >= 0)
            columns->setSortIndicator(-1, Qt::AscendingOrder);
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, dropArrow);
    // Checked when the rows arrive, before the delayed layout runs: the position of the first new row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        // True when the first new row starts at or below the viewport's bottom edge.
        const bool outOfSight = verticalHeader()->sectionViewportPosition(first) >= viewport()->height();
        // The first insert since a layout sets the flag, and later inserts before that layout can
        // only clear it. The shortcut therefore needs every batch to be out of sight.
        if (!m_layoutPending) m_onlyAppendedOutOfSight = outOfSight;
        else if (!outOfSight) m_onlyAppendedOutOfSight = false;
        m_layoutPending = true;
    });
    // A reset or a re-sort needs the full layout, so either one clears the flag.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { m_onlyAppendedOutOfSight = false; });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { m_onlyAppendedOutOfSight = false; });
    connect(m_model, &QAbstractItemModel::modelReset, this, dropArrow);
    // The scroll bars paint every pixel of themselves: what lies below them is not painted for them.
    verticalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The scroll area lays itself out again after every change of the vertical range, and that layout raises
    // both scroll bars, which repaints them and everything below them: twice a page during a run. A range
    // change needs the layout only when the bar is to appear or go. (Should the toolkit's slot be named
    // otherwise, nothing is disconnected and the area keeps its own way.)
    QScrollBar* bar = verticalScrollBar();
    if (disconnect(bar, SIGNAL(rangeChanged(int,int)), this, SLOT(_q_showOrHideScrollBars())))
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int min, int max) {
            // Visibility is read from the bar's parent widget, the one shown or hidden together
            // with it.
            const bool shown = bar->parentWidget()->isVisibleTo(this);
            // With the as-needed policy, nothing is queued when the need for the bar (max above
            // min) already matches its visibility. Otherwise the area's slot runs later from the
            // event loop.
            if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && (max > min) == shown) return;
            QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });

    // The picture column: hidden, and moved in front of the title for when it shows.
    columns->resizeSection(kPictureColumn, kPictureRowHeight + 4);
    columns->moveSection(columns->visualIndex(kPictureColumn), columns->visualIndex(ColTitle));
    columns->setSectionHidden(kPictureColumn, true);
    // It sorts nothing: a click on it leaves the order, and the arrow, as they were.
    connect(columns, &QHeaderView::sortIndicatorChanged, this, [this, columns](int section, Qt::SortOrder) {
        // sort() ignores the picture column, so only the arrow needs putting back, to the model's
        // sorted column or to none.
        if (section == kPictureColumn)
            columns->setSortIndicator(m_model->sortedColumn(), columns->sortIndicatorOrder());
    });
    m_pictureCells = new PictureCellDelegate(m_model, this);
    setItemDelegateForColumn(kPictureColumn, m_pictureCells);
    m_preview = new PicturePreview(this);
    m_pictureRequest.setSingleShot(true);
    // A zero-interval single shot, so many triggers in one event-loop pass lead to one
    // requestPictures call.
    m_pictureRequest.setInterval(0);
    connect(&m_pictureRequest, &QTimer::timeout, this, &ProductListView::requestPictures);
    m_pictureRepaint.setSingleShot(true);
    // Batches picture arrivals into at most one repaint per 15 ms window.
    m_pictureRepaint.setInterval(15);
    connect(&m_pictureRepaint, &QTimer::timeout, this, &ProductListView::pictureDone);
    auto soon = [this] {
        if (m_showPictures) m_pictureRequest.start();
    };
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, soon);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] {
        if (m_previewFromHover) hidePreview();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, soon);
    connect(m_model, &QAbstractItemModel::modelReset, this, soon);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ProductListView::hidePreview);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, soon);

    setStyleSheet(QStringLiteral(
        "QTableView { border: 1px solid #d5dde3; background: white; alternate-background-color: #f5f9f9;"
        " selection-background-color: #cdebe6; selection-color: #1f2a33; }"
        "QHeaderView::section { background: #eef3f5; color: #333d47; border: none;"
        " border-right: 1px solid #d5dde3; border-bottom: 1px solid #d5dde3; padding: 4px 2px; }"));
}

} // namespace tk

namespace tk {

void ProductListView::setPictureLoader(PictureLoader* loader) {
    // Drops every connection from the old loader to this view before taking the new one.
    if (m_loader) disconnect(m_loader, nullptr, this, nullptr);
    m_loader = loader;
    m_pictureCells->setLoader(loader);
    m_preview->setLoader(loader);
    if (loader)
        connect(loader, &PictureLoader::pictureDone, this, [this] {
            // Starting the timer only when idle keeps a burst of loaded pictures from pushing the
            // repaint back.
            if (!m_pictureRepaint.isActive()) m_pictureRepaint.start();
        });
    if (m_showPictures) m_pictureRequest.start();
}

PictureLoader* ProductListView::pictureLoader() const { return m_loader; }

QList<int> ProductListView::selectedRowsInOrder() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
    // Sorting yields ascending view rows, whatever order the rows were selected in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ProductListView::setShowPictures(bool on) {
    if (on == m_showPictures) return;
    m_showPictures = on;
    QHeaderView* rows = verticalHeader();
    // Row height changes with the mode, but rows keep one fixed height.
    rows->setDefaultSectionSize(on ? kPictureRowHeight : kCompactRowHeight);
    horizontalHeader()->setSectionHidden(kPictureColumn, !on);
    // Mouse tracking delivers the button-less moves that drive the hover preview.
    setMouseTracking(on);
    if (on) m_pictureRequest.start();
    else hidePreview();
    // The row in sight stays in sight.
    if (currentIndex().isValid()) scrollTo(currentIndex());
    emit showPicturesChanged(on);
}

void ProductListView::requestPictures() {
    if (!m_showPictures || !m_loader || m_model->count() == 0) return;
    const int rows = m_model->count();
    // rowAt gives -1 where no row lies, so the range falls back to the list's start or end.
    int first = rowAt(0);
    if (first < 0) first = 0;
    int last = rowAt(viewport()->height() - 1);
    if (last < 0) last = rows - 1;
    // The rows in view, then a screen ahead.
    const int ahead = std::min(rows - 1, last + (last - first + 1));
    std::vector<std::string> addresses;
    addresses.reserve(static_cast<size_t>(ahead - first + 1));
    // Addresses are stored in GBK and go to the loader in UTF-8.
    for (int row = first; row <= ahead; ++row) addresses.push_back(GbkToUtf8(m_model->extra(row, ExtraPicture)));
    m_loader->want(addresses, kThumbnailSize);
}

void ProductListView::pictureDone() {
    if (m_showPictures) {
        const int x = columnViewportPosition(kPictureColumn);
        // Repaints only the picture column's strip of the viewport.
        viewport()->update(QRect(x, 0, columnWidth(kPictureColumn), viewport()->height()));
    }
    if (m_preview->isVisible()) m_preview->refresh();
}

void ProductListView::previewAt(int row, const QRect& cell) {
    if (row < 0 || row >= m_model->count()) return;
    const std::string address = GbkToUtf8(m_model->extra(row, ExtraPicture));
    // The cell rectangle is mapped to global coordinates for the popup and passed with the row's
    // small pictures.
    m_preview->showFor(address, SmallPictures(GbkToUtf8(m_model->extra(row, ExtraSmallPictures))),
                       QRect(viewport()->mapToGlobal(cell.topLeft()), cell.size()));
}

void ProductListView::showPreview(int row) {
    if (row < 0 || row >= m_model->count()) return;
    // Scrolling first keeps the cell inside the viewport. The preview anchors at the picture cell
    // when pictures are shown, otherwise at the title.
    scrollTo(m_model->index(row, ColTitle));
    const int column = m_showPictures ? kPictureColumn : ColTitle;
    // Not hover-opened, so scrolling or moving off the column leaves it open.
    m_previewFromHover = false;
    previewAt(row, visualRect(m_model->index(row, column)));
}

void ProductListView::hidePreview() {
    m_previewFromHover = false;
    if (m_preview) m_preview->hide();
}

void ProductListView::keyPressEvent(QKeyEvent* event) {
    // Space with no modifier toggles the preview for the current row and is consumed.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (m_preview->isVisible()) hidePreview();
        else showPreview(currentIndex().row());
        return;
    }
    // Escape is consumed only when it closes a preview; otherwise it goes on to the table.
    if (event->key() == Qt::Key_Escape && m_preview->isVisible()) {
        hidePreview();
        return;
    }
    // Moving to another row takes the preview with it.
    if (m_preview->isVisible()) hidePreview();
    QTableView::keyPressEvent(event);
}

bool ProductListView::viewportEvent(QEvent* event) {
    if (m_showPictures && event->type() == QEvent::MouseMove) {
        // Moves over a picture cell open or retarget the preview. Comparing addresses avoids
        // reopening it for the same picture.
        const QModelIndex at = indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (at.isValid() && at.column() == kPictureColumn) {
            if (!m_preview->isVisible() || GbkToUtf8(m_model->extra(at.row(), ExtraPicture)) != m_preview->address()) {
                previewAt(at.row(), visualRect(at));
                m_previewFromHover = true;
            }
        } else if (m_previewFromHover) {
            hidePreview();
        }
    } else if (event->type() == QEvent::Leave && m_previewFromHover) {
        hidePreview();
    }
    // Every event, handled or not, is passed on to the table.
    return QTableView::viewportEvent(event);
}

} // namespace tk
