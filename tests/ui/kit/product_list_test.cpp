#include "ui/product_list.h"

#include "support/wait.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QEvent>
#include <QImage>
#include <gtest/gtest.h>

#include <memory>

namespace {

tk::ProductRecord Row(int n) {
    tk::ProductRecord row;
    for (int col = 0; col < tk::kProductColumnCount; ++col) row[col] = std::to_string(n * 100 + col);
    return row;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A list of the collector's size that gets its rows in one go and lays itself out from scratch.
struct Reference {
    std::unique_ptr<tk::ProductListView> view = std::make_unique<tk::ProductListView>();
    explicit Reference(int rows, QSize size) {
        for (int n = 0; n < rows; ++n) view->products()->append(Row(n));
        view->resize(size);
        view->show();
        Settle();
    }
};

// Rows that arrive page by page while the list is on screen: the vertical bar appears when the rows no longer
// fit, and its range and step are what a list laid out afresh with the same rows has.
TEST(ProductList, ScrollBarFollowsRowsAppendedPageByPage) {
    const QSize size(685, 502);
    tk::ProductListView view;
    view.resize(size);
    view.show();
    Settle();
    const struct {
        int add;
        bool scrolls;
    } steps[] = {{10, false}, {5, false}, {50, true}, {1, true}, {50, true}, {200, true}};
    int rows = 0;
    for (const auto& step : steps) {
        for (int i = 0; i < step.add; ++i) view.products()->append(Row(rows++));
        Settle();
        const Reference ref(rows, size);
        EXPECT_EQ(view.verticalScrollBar()->isVisible(), step.scrolls) << rows;
        EXPECT_EQ(view.verticalScrollBar()->isVisible(), ref.view->verticalScrollBar()->isVisible()) << rows;
        EXPECT_EQ(view.verticalScrollBar()->maximum(), ref.view->verticalScrollBar()->maximum()) << rows;
        EXPECT_EQ(view.verticalScrollBar()->pageStep(), ref.view->verticalScrollBar()->pageStep()) << rows;
        EXPECT_EQ(view.viewport()->size(), ref.view->viewport()->size()) << rows;
    }

    // A new size, a cleared list and a list filled again are laid out in full.
    const QSize taller(685, 700);
    view.resize(taller);
    for (int i = 0; i < 50; ++i) view.products()->append(Row(rows++));
    Settle();
    {
        const Reference ref(rows, taller);
        EXPECT_EQ(view.verticalScrollBar()->maximum(), ref.view->verticalScrollBar()->maximum());
        EXPECT_EQ(view.verticalScrollBar()->pageStep(), ref.view->verticalScrollBar()->pageStep());
    }
    view.products()->clear();
    Settle();
    EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    rows = 0;
    for (int i = 0; i < 120; ++i) view.products()->append(Row(rows++));
    Settle();
    const Reference ref(rows, taller);
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.verticalScrollBar()->maximum(), ref.view->verticalScrollBar()->maximum());
}

struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The collector's list with a first page of rows in it.
struct OnePageList : ::testing::Test {
    tk::ProductListView view;
    int rows = 0;
    QScrollBar* bar = nullptr;
    void SetUp() override {
        view.resize(685, 502);
        view.show();
        for (int i = 0; i < 50; ++i) view.products()->append(Row(rows++));
        Settle();
        bar = view.verticalScrollBar();
    }
};

// Rows appended page by page: the bar is painted again while its handle shrinks, and left alone once the
// handle is as short as the style draws it, when its picture is the same; dragging it still scrolls the list.
TEST_F(OnePageList, ScrollBarPaintsOnlyWhenItsPictureChanges) {
    // Every grab below paints the bar: a change right after one would wait for its paint (see the next test).
    static_cast<tk::ListScrollBar*>(bar)->setRangeRepaintInterval(0);
    PaintCount count;
    bar->installEventFilter(&count);
    int paintedPages = 0, quietPages = 0;
    for (int page = 0; page < 40; ++page) {
        const QImage before = bar->grab().toImage();
        count.paints = 0; // a grab paints too
        for (int i = 0; i < 50; ++i) view.products()->append(Row(rows++));
        Settle();
        const bool painted = count.paints > 0;
        const QImage after = bar->grab().toImage();
        if (painted) {
            ++paintedPages;
        } else {
            ++quietPages;
            EXPECT_TRUE(before == after) << rows; // left alone only when it looks the same
        }
    }
    EXPECT_GT(paintedPages, 0);
    EXPECT_GT(quietPages, 20);

    ASSERT_EQ(view.rowAt(0), 0);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    Settle();
    EXPECT_EQ(view.rowAt(view.viewport()->height() - 1), rows - 1);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    for (int i = 0; i < 3; ++i) bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    Settle();
    EXPECT_EQ(view.rowAt(0), 3);
}

// During a run the range moves with every page, ten times a second: a bar painted a moment ago shows the new
// range a little later, once, with the latest range.
TEST_F(OnePageList, ScrollBarFollowsARunAtMostFourTimesASecond) {
    PaintCount count;
    bar->installEventFilter(&count);
    bar->repaint(); // the bar was just painted
    count.paints = 0;
    for (int page = 0; page < 2; ++page) {
        for (int i = 0; i < 50; ++i) view.products()->append(Row(rows++));
        Settle();
    }
    EXPECT_EQ(count.paints, 0);
    TK_EXPECT_EVENTUALLY(count.paints == 1, 1000);
    QTest::qWait(300);
    EXPECT_EQ(count.paints, 1);
    // What it then shows is the bar of a list that got its rows in one go.
    tk::ProductListView fresh;
    fresh.resize(685, 502);
    fresh.show();
    for (int r = 0; r < rows; ++r) fresh.products()->append(Row(r));
    Settle();
    EXPECT_EQ(bar->maximum(), fresh.verticalScrollBar()->maximum());
    EXPECT_TRUE(bar->grab().toImage() == fresh.verticalScrollBar()->grab().toImage());
}

} // namespace
