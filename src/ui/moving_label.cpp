#include "ui/moving_label.h"

#include "ui/widgets.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QPointer>

namespace tk {

namespace {
class MovingLabelPainter : public QObject {
public:
    MovingLabelPainter(QLabel* label, PictureBox* background)
        : QObject(label), m_label(label), m_background(background) {
        label->setAttribute(Qt::WA_OpaquePaintEvent);
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_rendering || !m_background) return false;
        QPainter p(m_label);
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        // What lies under the label: the page's colour, then the strip's picture where it reaches.
        p.fillRect(area, m_background->palette().window());
        const QImage picture = m_background->picture();
        if (!picture.isNull()) {
            const QPoint offset = m_label->pos();
            p.drawImage(area, picture, area.translated(offset));
        }
        p.drawPixmap(area.topLeft(), text(), area);
        return true;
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
            m_rendering = true;
            m_label->render(&m_cached, QPoint(), QRegion(), QWidget::RenderFlags());
            m_rendering = false;
            m_cachedText = m_label->text();
            m_cachedSize = m_label->size();
            m_cachedFont = m_label->font();
            m_cachedPalette = m_label->palette();
        }
        return m_cached;
    }

    QLabel* m_label;
    QPointer<PictureBox> m_background;
    QPixmap m_cached;
    QString m_cachedText;
    QSize m_cachedSize;
    QFont m_cachedFont;
    QPalette m_cachedPalette;
    bool m_rendering = false;
};
} // namespace

void PaintAsMovingLabel(QLabel* label, PictureBox* background) { new MovingLabelPainter(label, background); }

} // namespace tk
