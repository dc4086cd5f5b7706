#pragma once
// A small line chart of a product's history: price, price after coupon and commission (yuan) over time, drawn
// with QPainter. Time runs left to right in proportion; one observation is a dot.
#include "library/product_library.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace tk {

class HistoryChart : public QWidget {
    Q_OBJECT
public:
    explicit HistoryChart(QWidget* parent = nullptr);
    void setSeries(std::vector<HistoryPoint> points, const QString& title);
    void clear();
    const std::vector<HistoryPoint>& series() const { return m_points; }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<HistoryPoint> m_points;
    QString m_title;
};

// The lines' names and colours, in drawing order.
inline constexpr const char* kChartPrice = "价格";
inline constexpr const char* kChartPaid = "券后价";
inline constexpr const char* kChartCommission = "佣金";
inline constexpr const char* kChartEmpty = "选中一个商品，这里显示它的价格、券后价和佣金走势";

} // namespace tk
