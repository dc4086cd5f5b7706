#include "ui/moving_label.h"

#include "ui/widgets.h"

#include <QEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOption>

namespace tk {

namespace {
class MovingLabelPainter : public QObject {
public:
    MovingLabelPainter(QLabel* label, PictureBox* box, const QRect& lane)
        : QObject(label), m_label(label), m_box(box), m_lane(lane) {
        // The label's own moves, shows and hides repaint nothing: the box repaints (or scrolls) what the text
        // covered and covers, below.
        label->setAttribute(Qt::WA_DontShowOnScreen);
        label->installEventFilter(this);
        QPointer<MovingLabelPainter> self(this);
        box->setOverlay([self](QPainter& p, const QRect& area) {
            if (self) self->paintOnBox(p, area);
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint: return true; // the box has drawn the text already
        case QEvent::Move: moved(static_cast<QMoveEvent*>(event)->oldPos()); break;
        case QEvent::Resize:
            repaint(QRect(m_label->pos(), static_cast<QResizeEvent*>(event)->oldSize()) | m_label->geometry());
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::FontChange:
        case QEvent::PaletteChange: repaint(m_label->geometry()); break;
        default: break;
        }
        return false;
    }

    void paintOnBox(QPainter& p, const QRect& area) {
        if (!m_label->isVisible()) return;
        QRect at = m_label->geometry().intersected(area);
        if (!m_lane.isEmpty()) at = at.intersected(m_lane);
        if (at.isEmpty()) return;
        p.drawPixmap(at.topLeft(), text(), at.translated(-m_label->pos()));
    }

private:
    QRect lane() const { return m_lane.isEmpty() ? m_box->rect() : m_lane & m_box->rect(); }
    void repaint(const QRect& area) { m_box->update(area & lane()); }

    // A step sideways shifts the pixels already on screen (the toolkit copies them, in the window system where
    // it can) over the columns where the box's picture is the same in every column, and paints only the
    // columns the text uncovers or enters there, and the text over the picture's uneven ends.
    void moved(const QPoint& oldPos) {
        if (!m_label->isVisible()) return;
        const QRect now = m_label->geometry();
        const QRect before(oldPos, now.size());
        const int dx = now.x() - before.x();
        const QRect band = (before | now) & lane() & evenColumns();
        if (now.y() != before.y() || !before.intersects(now) || !textIsCurrent() || band.width() <= std::abs(dx)) {
            repaint(before);
            repaint(now);
            return;
        }
        m_box->scroll(dx, 0, band);
        const QRegion rest = QRegion((before | now) & lane()) - band;
        if (!rest.isEmpty()) m_box->update(rest);
    }

    // The widest run of columns of the box's picture that are all alike, in the box's coordinates; none when
    // the picture does not cover the box as it is.
    QRect evenColumns() {
        const QImage picture = m_box->picture();
        if (picture.cacheKey() == m_evenFor) return m_even;
        m_evenFor = picture.cacheKey();
        m_even = {};
        if (picture.size() != m_box->size() || picture.devicePixelRatio() != 1) return m_even;
        const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32);
        const auto sameAsLeft = [&](int x) {
            for (int y = 0; y < rgb.height(); ++y)
                if (rgb.pixel(x, y) != rgb.pixel(x - 1, y)) return false;
            return true;
        };
        for (int x = 1, start = 0; x <= rgb.width(); ++x)
            if (x == rgb.width() || !sameAsLeft(x)) {
                if (x - start > m_even.width()) m_even = QRect(start, 0, x - start, rgb.height());
                start = x;
            }
        return m_even;
    }

    bool textIsCurrent() const {
        return !m_cached.isNull() && m_cachedText == m_label->text() && m_cachedSize == m_label->size() &&
               m_cachedFont == m_label->font() && m_cachedPalette == m_label->palette();
    }

    // The label's own rendering of its text on a clear ground, redrawn only when the text or the size changes.
    const QPixmap& text() {
        const qreal ratio = m_label->devicePixelRatioF();
        if (!textIsCurrent()) {
            m_cached = QPixmap(m_label->size() * ratio);
            m_cached.setDevicePixelRatio(ratio);
            m_cached.fill(Qt::transparent);
            // Drawn as the label draws plain text. Not through the label's own render(): that is a paint of
            // the label inside its own paint event, which the toolkit refuses as recursive.
            QPainter p(&m_cached);
            p.setFont(m_label->font());
            QStyleOption option;
            option.initFrom(m_label);
            const int margin = m_label->margin();
            const QRect area = m_label->contentsRect().adjusted(margin, margin, -margin, -margin);
            const int align = QStyle::visualAlignment(m_label->layoutDirection(), m_label->alignment());
            m_label->style()->drawItemText(&p, area, align, option.palette, m_label->isEnabled(), m_label->text(),
                                           m_label->foregroundRole());
            m_cachedText = m_label->text();
            m_cachedSize = m_label->size();
            m_cachedFont = m_label->font();
            m_cachedPalette = m_label->palette();
        }
        return m_cached;
    }

    QLabel* m_label;
    PictureBox* m_box;
    QRect m_lane;
    QRect m_even;
    qint64 m_evenFor = 0;
    QPixmap m_cached;
    QString m_cachedText;
    QSize m_cachedSize;
    QFont m_cachedFont;
    QPalette m_cachedPalette;
};
} // namespace

void PaintAsMovingLabel(QLabel* label, const QRect& lane) {
    // The text is the strip's own paint: a step then repaints the strip once, with the text, instead of the
    // strip and then the label over it. Over anything else the label paints itself as labels do.
    if (auto* box = qobject_cast<PictureBox*>(label->parentWidget())) new MovingLabelPainter(label, box, lane);
}

} // namespace tk
