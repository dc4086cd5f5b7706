/*
 * Checks the window-collapse animation both as a plan of frames and as played on real
 * BorderlessWindow objects. The table-driven test splits each plan by frame kind and compares the
 * first figures of the height and width loops, the single flatten frame and the closing jump with
 * hand-worked numbers. The window tests check that CollapseAndDestroy and a close() both play the
 * animation at once, run willBeDestroyed exactly once and leave deletion to the event loop. The
 * last test runs this binary again as a child to check that CollapseAndExit exits with code 0,
 * running no window handler or destructor.
 */
#include "ui/collapse.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <gtest/gtest.h>

#include <vector>

using tk::CollapseFrame;
using tk::WindowFigures;

namespace {

// Keeps the plan's order within one kind, so index i is the i-th step of that loop.
std::vector<WindowFigures> FramesOf(const std::vector<CollapseFrame>& plan, CollapseFrame::Kind kind) {
    std::vector<WindowFigures> out;
    for (const auto& f : plan)
        if (f.kind == kind) out.push_back(f.figures);
    return out;
}

// Only the first heights.size() frames are compared, so a row may list fewer figures than its step
// counts, as the main window row does.
struct PlanCase {
    const char* name;
    WindowFigures start;
    double duration;
    size_t heightSteps;
    size_t widthSteps;
    std::vector<int> heights, tops, widths, lefts; // the first figures written by each loop
    WindowFigures jump;                            // the final outward jump
};

// In every row the jump widens the last frame by 10 on each side and grows the 2-high line to 8 by
// moving its top up 3. For the log-in window, the last width frame sits at left 250, width 0 and
// top 220; the jump gives {240, 217, 20, 8}. A left edge may go negative, as -7 shows.
const PlanCase kPlans[] = {
    {"log-in window, D=20", {50, 50, 400, 350}, 20, 10, 10,
     {315, 280, 245, 210, 175, 140, 105, 70, 35, 0}, {67, 84, 101, 118, 135, 152, 169, 186, 203, 220},
     {360, 320, 280, 240, 200, 160, 120, 80, 40, 0}, {70, 90, 110, 130, 150, 170, 190, 210, 230, 250},
     {240, 217, 20, 8}},
    // The last height step computes a negative height, written as 0.
    {"main window, D=40", {0, 0, 950, 650}, 40, 20, 20, {617, 584, 551, 518}, {16, 32, 48, 64},
     {902, 854, 806, 758}, {23, 46, 69, 92}, {450, 317, 20, 8}},
    {"will-be-destroyed, D=10", {50, 50, 400, 350}, 10, 5, 5, {280, 210, 140, 70, 0}, {85, 120, 155, 190, 225},
     {320, 240, 160, 80, 0}, {90, 130, 170, 210, 250}, {240, 222, 20, 8}},
    {"narrower than 10", {100, 100, 8, 300}, 20, 10, 0, {270}, {115}, {}, {}, {90, 247, 28, 8}},
    // 15 -> 7 after the first width step; the second finds it below 10 and leaves the loop.
    {"falls below 10 half-way", {0, 0, 15, 40}, 4, 2, 1, {20, 0}, {10, 20}, {7}, {3}, {-7, 17, 27, 8}},
    {"too short to take a step", {10, 10, 100, 100}, 1, 0, 0, {}, {}, {}, {}, {0, 7, 120, 8}},
};

class CollapsePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(CollapsePlanTest, WritesTheExpectedFigures) {
    const PlanCase& c = GetParam();
    const auto plan = tk::CollapsePlan(c.start, c.duration);
    const auto heights = FramesOf(plan, CollapseFrame::Kind::Height);
    const auto widths = FramesOf(plan, CollapseFrame::Kind::Width);
    const auto flat = FramesOf(plan, CollapseFrame::Kind::Flatten);
    ASSERT_EQ(heights.size(), c.heightSteps);
    ASSERT_EQ(widths.size(), c.widthSteps);
    // Every plan holds one flatten frame, even when neither loop takes a step.
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].height, 2);
    for (size_t i = 0; i < c.heights.size(); ++i) {
        EXPECT_EQ(heights[i].height, c.heights[i]) << "height step " << i;
        EXPECT_EQ(heights[i].top, c.tops[i]) << "height step " << i;
        // The height loop keeps the start width; the width loop below runs on the line already
        // flattened to 2.
        EXPECT_EQ(heights[i].width, c.start.width) << "height step " << i;
    }
    for (size_t i = 0; i < c.widths.size(); ++i) {
        EXPECT_EQ(widths[i].width, c.widths[i]) << "width step " << i;
        EXPECT_EQ(widths[i].left, c.lefts[i]) << "width step " << i;
        EXPECT_EQ(widths[i].height, 2) << "width step " << i;
    }
    ASSERT_EQ(plan.back().kind, CollapseFrame::Kind::Jump);
    EXPECT_EQ(plan.back().figures, c.jump);
}

// gtest accepts only letters, digits and underscores in parameter names, so "log-in window, D=20"
// becomes "log_in_window__D_20".
INSTANTIATE_TEST_SUITE_P(Plans, CollapsePlanTest, ::testing::ValuesIn(kPlans),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(CollapseSteps, ComputedOnceFromTheStartFigures) {
    const auto s = tk::CollapseStepsFor(950, 650, 40);
    // The expected steps are 650/40 and 950/40, and the count is half the duration; 15 halves to
    // 7.5, which is kept as 7.
    EXPECT_DOUBLE_EQ(s.heightStep, 16.25);
    EXPECT_DOUBLE_EQ(s.widthStep, 23.75);
    EXPECT_EQ(s.count, 20);
    EXPECT_EQ(tk::CollapseStepsFor(400, 350, 15).count, 7); // n truncated
    EXPECT_EQ(tk::CollapseStepsFor(400, 350, 0).count, 0);
}

// Records how often the destruction handler runs and where the window stood then. It can also
// start a second collapse from inside the handler, to show that the re-entry is ignored.
class CountingWindow : public tk::BorderlessWindow {
public:
    int handlerRuns = 0;
    bool collapseInHandler = false;
    QRect geometryAtHandler;

protected:
    void willBeDestroyed() override {
        ++handlerRuns;
        geometryAtHandler = geometry();
        if (collapseInHandler) tk::CollapseAndDestroy(this, 10);
    }
};

void FlushDeletes() {
    // Deferred deletes are not delivered by processEvents() alone outside a running event loop, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

TEST(CollapseAndDestroy, PlaysOnARealWindowThenRunsTheHandlerOnce) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "handler collapses again" : "plain handler");
        auto* w = new CountingWindow;
        w->collapseInHandler = nested;
        w->setGeometry(50, 50, 400, 350);
        w->show();
        QPointer<CountingWindow> alive(w);
        tk::CollapseAndDestroy(w, 20);
        // The animation has already played by the time CollapseAndDestroy returns. The handler
        // sees the jump figures of a 400x350 window at 50,50, and the window object is still
        // alive.
        ASSERT_TRUE(alive); // deleted later, from the event loop
        EXPECT_EQ(w->handlerRuns, 1);
        EXPECT_EQ(w->geometryAtHandler, QRect(240, 217, 20, 8));
        EXPECT_FALSE(w->destroyWindow()); // already under way: nothing happens
        EXPECT_EQ(w->handlerRuns, 1);
        FlushDeletes();
        EXPECT_FALSE(alive);
    }
}

// A close() goes the same way as CollapseAndDestroy: the handler runs once and the window is
// deleted only once deferred deletes are flushed.
TEST(CollapseAndDestroy, CloseFromTheWindowSystemGoesTheSameWay) {
    auto* w = new CountingWindow;
    w->setGeometry(10, 10, 200, 100);
    w->show();
    QPointer<CountingWindow> alive(w);
    w->close();
    ASSERT_TRUE(alive);
    EXPECT_EQ(w->handlerRuns, 1);
    FlushDeletes();
    EXPECT_FALSE(alive);
}

TEST(CollapseAndExit, EndsWithZeroAndRunsNoWindowHandler) {
    QProcess child;
    // main() sees this flag and plays the collapse on a NoisyWindow instead of running the tests.
    child.start(QCoreApplication::applicationFilePath(), {"--collapse-and-exit-child"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(out.contains("collapsing")) << out.toStdString();
    // The child prints these marker lines from NoisyWindow; their absence shows that the process
    // ended with neither the handler nor the destructor running.
    EXPECT_FALSE(out.contains("will-be-destroyed")) << out.toStdString();
    EXPECT_FALSE(out.contains("destructor")) << out.toStdString();
}

} // namespace
