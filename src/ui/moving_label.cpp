#include "ui/moving_label.h"

#include "ui/widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

namespace tk {

namespace {
class MovingLabelPainter : public QObject {
public:
    MovingLabelPainter(QLabel* label, PictureBox* box, const QRect& lane)
        : QObject(label), m_label(label), m_lane(lane) {
        label->installEventFilter(this);
        QPointer<MovingLabelPainter> self(this);
        box->setOverlay([self](QPainter& p, const QRect& area) {
            if (self) self->paintOnBox(p, area);
        });
    }

protected:
    // The box has drawn the text already.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Paint; }

    void paintOnBox(QPainter& p, const QRect& area) {
        if (!m_label->isVisible()) return;
        QRect at = m_label->geometry().intersected(area);
        if (!m_lane.isEmpty()) at = at.intersected(m_lane);
        if (at.isEmpty()) return;
        p.drawPixmap(at.topLeft(), text(), at.translated(-m_label->pos()));
    }

private:
    // The label's own rendering of its text on a clear ground, redrawn only when the text or the size changes.
    const QPixmap& text() {
        const qreal ratio = m_label->devicePixelRatioF();
        if (m_cached.isNull() || m_cachedText != m_label->text() || m_cachedSize != m_label->size() ||
            m_cachedFont != m_label->font() || m_cachedPalette != m_label->palette()) {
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
    QRect m_lane;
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
