#pragma once
// The collector's product list: a table model that keeps its rows packed in one GBK text buffer, and the
// report-style view that shows it. Tens of thousands of rows cost a few hundred bytes each and no widgets.
#include "collect/collection.h"
#include "ui/widgets.h"

#include <QAbstractTableModel>
#include <QScrollBar>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

class ProductListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ProductListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Numeric columns order by value, text columns by their GBK bytes (pinyin order for common characters).
    // Stable, so equal keys keep the order they had. A column out of range leaves the order alone.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Rows in the order shown; cell texts are GBK.
    int count() const { return static_cast<int>(m_order.size()); }
    void append(const ProductRecord& row);
    void clear();
    std::string_view cell(int row, int column) const;
    std::string_view extra(int row, ProductExtra which) const;
    ProductRecord record(int row) const;
    std::vector<ProductRecord> records() const;

    // The column the rows were last sorted by; -1 when unsorted or rows came in after the sort.
    int sortedColumn() const { return m_sortColumn; }
    static bool isNumericColumn(int column);

    // Bytes held by the packed storage (capacity, not size).
    size_t storageBytes() const;

    // A cell's look beyond its text (the product library's favourite star and its "↓12%" mark): asked first
    // for every cell and role; an invalid answer leaves the cell as the list shows it.
    using CellLook = std::function<QVariant(const ProductListModel& list, int row, int column, int role)>;
    void setCellLook(CellLook look) { m_cellLook = std::move(look); }
    // The row's look changed: the view paints it again.
    void rowChanged(int row);

private:
    uint32_t cellBegin(uint32_t stored, int column) const { return m_bounds[stored * kBounds + column]; }

    // The columns, then the extras, then where the last one ends.
    static constexpr size_t kBounds = size_t{kProductColumnCount} + kProductExtraCount + 1;
    std::string_view storedText(int row, int field) const;
    std::string m_text;              // every cell of every row, back to back
    std::vector<uint32_t> m_bounds;  // per stored row: where each cell starts, then where the last one ends
    std::vector<uint32_t> m_order;   // shown row -> stored row
    int m_sortColumn = -1;
    CellLook m_cellLook;
};

// The list's vertical scroll bar. A run moves its range with every page: the bar's picture follows at most
// four times a second (its handle stands where the rows are within a quarter of a second), and once the handle
// is as short as the style draws it, a range change that leaves every part of the bar where it was paints
// nothing.
class ListScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ListScrollBar(QWidget* parent = nullptr);
    // How long after a paint a new range waits for its own (0: paints at once).
    void setRangeRepaintInterval(int ms) { m_rangePace.setInterval(ms); }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect slider, addPage, subPage, addLine, subLine;
        bool atMinimum = false, atMaximum = false, empty = false;
        int state = 0, active = 0;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    Look m_painted;
    bool m_paintedValid = false;
    Pace m_rangePace;
};

// The report-style list: ten fixed-width columns, one line per row, sortable by a header click.
class ProductListView : public QTableView {
    Q_OBJECT
public:
    explicit ProductListView(QWidget* parent = nullptr);
    ProductListModel* products() const { return m_model; }
    void doItemsLayout() override;

protected:
    void updateGeometries() override;

private:
    // What the last full geometry pass saw, so that rows appended to a list that already scrolls only move
    // the vertical range: the full pass lays the scroll area out again, which raises both scroll bars and so
    // repaints them and everything below them.
    struct LaidOut {
        QSize view, viewport;
        int columnsLength = -1, columns = -1, columnOffset = -1, hiddenRows = -1;
        int hMaximum = -1, hPageStep = -1, vPageStep = -1, vScrollMode = -1, hScrollMode = -1;
        int rows = -1;
        bool operator==(const LaidOut&) const = default;
    };
    LaidOut laidOut() const;
    bool onlyRowsAppended() const;
    LaidOut m_laidOut;

    ProductListModel* m_model;
    // Rows came in only below what the list shows since the last layout: the scroll bar changes, the
    // picture does not, so the layout leaves the rows on screen as they are painted.
    bool m_onlyAppendedOutOfSight = false;
    bool m_layoutPending = false;
};

} // namespace tk
