#pragma once
// The collector's product list: a table model that keeps its rows packed in one GBK text buffer, and the
// report-style view that shows it. Tens of thousands of rows cost a few hundred bytes each and no widgets.
#include "collect/collection.h"
#include "ui/widgets.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

class PictureCellDelegate;
class PictureLoader;
class PicturePreview;

// The view's own 图片 column, after the data columns so that those keep their numbers; shown in front of the
// title while pictures are on. It holds no text and is never exported.
inline constexpr int kPictureColumn = kProductColumnCount;
inline constexpr const char* kPictureColumnTitle = "图片";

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

// The report-style list: ten fixed-width columns, one line per row, sortable by a header click. With pictures on,
// a column of thumbnails (rows of about 60 pixels) stands in front of the title; off, the list is one line per row.
class ProductListView : public QTableView {
    Q_OBJECT
public:
    explicit ProductListView(QWidget* parent = nullptr);
    ProductListModel* products() const { return m_model; }
    void doItemsLayout() override;

    // Gives the list its pictures: the loader fetches what the rows in view (and a screen ahead) show.
    void setPictureLoader(PictureLoader* loader);
    PictureLoader* pictureLoader() const;
    // The selected rows, top to bottom as the list shows them.
    QList<int> selectedRowsInOrder() const;
    // The 显示图片 switch.
    void setShowPictures(bool on);
    bool showPictures() const { return m_showPictures; }
    // The large picture of a row (Space), beside its row; hidePreview closes it.
    void showPreview(int row);
    void hidePreview();
    PicturePreview* preview() const { return m_preview; }

    static constexpr int kCompactRowHeight = 22;
    static constexpr int kPictureRowHeight = 60;

signals:
    void showPicturesChanged(bool on);

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void requestPictures();
    void pictureDone();
    void previewAt(int row, const QRect& cell);
    QPointer<PictureLoader> m_loader;
    PictureCellDelegate* m_pictureCells = nullptr;
    PicturePreview* m_preview = nullptr;
    bool m_showPictures = false;
    bool m_previewFromHover = false;
    QTimer m_pictureRequest; // coalesces the changes of one pass into one request
    QTimer m_pictureRepaint; // pictures that arrive together are painted together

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
