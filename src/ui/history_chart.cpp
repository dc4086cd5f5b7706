/*
 * Paints a line chart of a product's observations: `setSeries` stores the points and title and
 * schedules a repaint, and `paintEvent` draws everything from those two members alone. Each paint
 * fills the widget white, then either shows the empty-chart text or draws the title, a three-entry
 * legend, a value scale fitted to every present value, grid lines with labels, the first and last
 * times, and one dotted polyline per series. The three series are described by one table of member
 * pointers, so the legend, the scale and the lines all walk the same entries. A point lacking a
 * value for a series is skipped for that series only.
 */
#include "ui/history_chart.h"

#include "ui/widgets.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {
const QColor kPriceColour{0x5B, 0x7C, 0xA8};
const QColor kCommissionColour{0xF0, 0x8A, 0x24};
const QColor kGrid{0xE3, 0xE8, 0xEC};

// Amounts from 100 up show no decimals and smaller ones show two: 128.4 reads "128" and 9.5 reads
// "9.50".
QString Yuan(double value) { return QString::number(value, 'f', value >= 100 ? 0 : 2); }
} // namespace

HistoryChart::HistoryChart(QWidget* parent) : QWidget(parent) {
    // `paintEvent` fills the whole rect itself, so Qt does not need to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(UiFont(11));
}

void HistoryChart::setSeries(std::vector<HistoryPoint> points, const QString& title) {
    m_points = std::move(points);
    m_title = title;
    update();
}

// With an empty vector, the next paint takes the empty-chart branch.
void HistoryChart::clear() { setSeries({}, {}); }

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(0xD5, 0xDD, 0xE3));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(look::kText);
    if (m_points.empty()) {
        p.setPen(look::kMutedText);
        p.drawText(rect(), Qt::AlignCenter, U(kChartEmpty));
        return;
    }
    // The title keeps 200 pixels on the right free for the legend, which is drawn inward from the
    // right edge.
    const QRect titleRect(8, 2, width() - 200, 20);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(m_title, Qt::ElideRight, titleRect.width()));

    // One series: its legend name, its colour, and member pointers to the value and to the flag
    // saying whether a point has it. As the table sets it, the paid series is gated by `hasPrice`.
    struct Line {
        const char* name;
        QColor colour;
        double HistoryPoint::*value;
        bool HistoryPoint::*has;
    };
    const Line lines[] = {{kChartPrice, kPriceColour, &HistoryPoint::price, &HistoryPoint::hasPrice},
                          {kChartPaid, look::kBrand, &HistoryPoint::paid, &HistoryPoint::hasPrice},
                          {kChartCommission, kCommissionColour, &HistoryPoint::commission, &HistoryPoint::hasCommission}};
    // The legend, right of the title.
    int x = width() - 8;
    // The legend is laid out right to left, last series first, so the entries read in table order.
    // Each entry takes its name's width, then 18 pixels holding a 14-pixel swatch, then 10 pixels
    // before the next entry.
    for (int i = 2; i >= 0; --i) {
        const QString name = U(lines[i].name);
        x -= p.fontMetrics().horizontalAdvance(name);
        p.setPen(look::kText);
        p.drawText(QRect(x, 2, p.fontMetrics().horizontalAdvance(name), 20), Qt::AlignVCenter, name);
        x -= 18;
        p.setPen(QPen(lines[i].colour, 2));
        p.drawLine(x, 12, x + 14, 12);
        x -= 10;
    }

    // `low` and `high` start at the first present value and only widen from there. If no point has
    // any value, `any` stays false and nothing is drawn below the title and legend.
    double low = 0, high = 0;
    bool any = false;
    for (const HistoryPoint& point : m_points)
        for (const Line& line : lines)
            if (point.*line.has) {
                const double v = point.*line.value;
                low = any ? std::min(low, v) : v;
                high = any ? std::max(high, v) : v;
                any = true;
            }
    if (!any) return;
    // The range is padded by a tenth below, clamped at zero, and then above using the new low.
    // Values 10..30 give low 8 and high 30 + 22 × 0.1 = 32.2.
    low = std::max(0.0, low - (high - low) * 0.1);
    high = high + (high - low) * 0.1;
    // A flat series would leave a zero span for `yOf` to divide by. All values at 5 become low 4
    // and high 6.
    if (high - low < 0.01) {
        high += 1;
        low = std::max(0.0, low - 1);
    }
    // The margins leave 52 pixels on the left for the scale, 26 on top for the title and legend,
    // and 22 at the bottom for the times.
    const QRect plot(52, 26, width() - 52 - 14, height() - 26 - 22);
    const int64_t first = m_points.front().seen, last = m_points.back().seen;
    // A lone point sits at the centre. Equal times spread the points evenly by index; otherwise x
    // is proportional to time, so with first 1000, last 2000 and seen 1500 the point lands halfway
    // across.
    auto xOf = [&](size_t i) {
        if (m_points.size() == 1) return plot.center().x() * 1.0;
        if (last == first) return plot.left() + plot.width() * static_cast<double>(i) / (m_points.size() - 1);
        return plot.left() + plot.width() * static_cast<double>(m_points[i].seen - first) / static_cast<double>(last - first);
    };
    // `low` maps to the plot's bottom and `high` to its top.
    auto yOf = [&](double v) { return plot.bottom() - plot.height() * (v - low) / (high - low); };

    // Grid and the axes' words: three levels, the first and the last day.
    p.setFont(UiFont(10));
    // Three grid lines are drawn, at `low`, the midpoint and `high`, each labelled on the left.
    for (int k = 0; k <= 2; ++k) {
        const double v = low + (high - low) * k / 2;
        const int y = static_cast<int>(std::lround(yOf(v)));
        p.setPen(kGrid);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(look::kMutedText);
        p.drawText(QRect(2, y - 8, plot.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter, Yuan(v));
    }
    const auto day = [](int64_t seen) {
        return QDateTime::fromSecsSinceEpoch(seen).toString(QStringLiteral("MM-dd HH:mm"));
    };
    p.drawText(QRect(plot.left(), plot.bottom() + 3, 120, 16), Qt::AlignLeft, day(first));
    // A single point has only the one time, so the right-hand label is left out.
    if (m_points.size() > 1)
        p.drawText(QRect(plot.right() - 120, plot.bottom() + 3, 120, 16), Qt::AlignRight, day(last));

    // Each present value gets a filled dot at once while the path collects it; a gap simply joins
    // the neighbouring present points. The brush is dropped before `drawPath` so the polyline is
    // not filled.
    for (const Line& line : lines) {
        QPainterPath path;
        bool started = false;
        p.setPen(QPen(line.colour, 2));
        p.setBrush(line.colour);
        for (size_t i = 0; i < m_points.size(); ++i) {
            if (!(m_points[i].*line.has)) continue;
            const QPointF at(xOf(i), yOf(m_points[i].*line.value));
            if (started) path.lineTo(at);
            else path.moveTo(at);
            started = true;
            p.drawEllipse(at, 2.5, 2.5);
        }
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

} // namespace tk
