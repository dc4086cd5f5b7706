/*
 * Implements the shared widget kit: the UI font and application palette, a timer helper, the Pace
 * throttle, and the owner-painted controls the windows are built from. ShapeBox and PictureBox set
 * Qt::WA_OpaquePaintEvent only when their content fully covers them with opaque pixels, so Qt can
 * skip painting what lies beneath. ShapeBox keeps a cached image of its gradient and picture and
 * copies only the damaged part on each paint. The buttons track the mouse in m_over through enter
 * and leave events and repaint on each change. PopupMenu entries run their action inside a
 * HandlerScope of the borderless window that owns the menu.
 */
#include "ui/widgets.h"

#include "ui/translations.h"

#include "text/encoding.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace tk {

// The font list is searched only once, on the first call. The first installed name wins, and if
// none is found the Noto name is returned anyway, leaving Qt's font matching to substitute a face.
QString UiFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* name : {"微软雅黑", "Microsoft YaHei", "Noto Sans CJK SC", "Noto Sans SC"}) {
            const QString f = QString::fromUtf8(name);
            if (families.contains(f)) return f;
        }
        return QStringLiteral("Noto Sans CJK SC");
    }();
    return family;
}

// Sizes are pixel sizes, not point sizes, so text keeps to the fixed pixel geometry that TK_PLACE
// gives the controls.
QFont UiFont(int pixelSize) {
    QFont font(UiFontFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

void ApplyApplicationLook(QApplication& app) {
    app.setFont(UiFont(13));
    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, look::kPanel);
    pal.setColor(QPalette::WindowText, look::kText);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, look::kText);
    pal.setColor(QPalette::Highlight, look::kBrand);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, look::kMutedText);
    app.setPalette(pal);
    // The result is ignored: when no translation loads, Qt's own texts simply stay untranslated.
    LoadQtTranslations(app);
}

// A negative period stops the timer just as 0 does. QTimer::start on a running timer restarts its
// count-down from the full period.
void SetTimerPeriod(QTimer& timer, int ms) {
    if (ms <= 0) {
        timer.stop();
        return;
    }
    timer.start(ms);
}

// m_waiting is the connection's context object, so the connection ends together with the Pace that
// owns it.
Pace::Pace(int intervalMs, std::function<void()> show) : m_intervalMs(intervalMs), m_show(std::move(show)) {
    m_waiting.setSingleShot(true);
    QObject::connect(&m_waiting, &QTimer::timeout, &m_waiting, [this] { m_show(); });
}

// While a showing is already waiting, a further change adds nothing, because the waiting showing
// will read the latest state. Before the first shown(), the elapsed value counts as a full
// interval, so the first change shows at once. Example: with an interval of 100 and the last
// showing 30 ms ago, the timer is set for 70 ms.
void Pace::changed() {
    if (m_waiting.isActive()) return;
    // m_sinceShown restarts only in shown(), so every showing must be reported through shown().
    // Otherwise every change after the first interval shows at once.
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : m_intervalMs;
    if (since >= m_intervalMs) return m_show();
    m_waiting.start(static_cast<int>(m_intervalMs - since));
}

void Pace::shown() {
    m_waiting.stop();
    m_sinceShown.start();
}

// ---------------------------------------------------------------------------------------------------------
// The box covers all of itself when its colours do: what lies below is then never painted for it, which
// matters for the progress line drawn over the title area a few times a page.
ShapeBox::ShapeBox(QWidget* parent) : QWidget(parent), m_top(look::kBrand), m_bottom(look::kBrand) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShapeBox::setColors(const QColor& top, const QColor& bottom) {
    m_top = top;
    m_bottom = bottom;
    // A colour with alpha below 255 makes the box let through what is beneath, so Qt must paint
    // that area first. Dropping the cache makes the next paint rebuild it in the format that
    // matches.
    setAttribute(Qt::WA_OpaquePaintEvent, top.alpha() == 255 && bottom.alpha() == 255);
    m_cache = QImage();
    update();
}

// The colours and the picture are drawn once into a picture of the box's size; a repaint (the progress line,
// the notice line over it) then copies only the part it needs.
void ShapeBox::paintEvent(QPaintEvent* e) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // The cache is also rebuilt when the device pixel ratio changes. For example, a 400x120 box at
    // ratio 1.5 needs a 600x180 image.
    if (m_cache.size() != pixels || m_cache.devicePixelRatioF() != ratio) {
        // Opaque colours make a picture without alpha, which the window's own copies as it is.
        const bool opaque = testAttribute(Qt::WA_OpaquePaintEvent);
        m_cache = QImage(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(ratio);
        // An RGB32 cache is then fully covered by the gradient, while an ARGB cache starts out
        // empty beneath any translucent colours.
        m_cache.fill(Qt::transparent);
        QPainter p(&m_cache);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, m_top);
        g.setColorAt(1, m_bottom);
        p.fillRect(rect(), g);
        if (!m_picture.isNull()) p.drawImage(0, 0, m_picture);
    }
    QPainter p(this);
    const QRect part = e->rect();
    // The cache is held in device pixels, so the source rectangle is scaled. For example, part
    // (10,0 20x5) at ratio 2 reads (20,0 40x10) from the cache.
    p.drawImage(part, m_cache, QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
}

void ShapeBox::setPicture(const QImage& image) {
    m_picture = image;
    m_cache = QImage();
    update();
}

void ShapeBox::mousePressEvent(QMouseEvent* e) {
    if (!m_drags || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    QWidget* top = window();
    // When the platform accepts a system move, it drags the window itself and no manual tracking
    // is needed. Otherwise the grab offset is kept relative to the frame's top-left corner, which
    // matches what move() positions.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) return;
    m_dragging = true;
    m_grab = e->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void ShapeBox::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging && (e->buttons() & Qt::LeftButton)) window()->move(e->globalPosition().toPoint() - m_grab);
    QWidget::mouseMoveEvent(e);
}

void ShapeBox::mouseReleaseEvent(QMouseEvent* e) {
    // The drag ends on any button release, so a later move without a press never drags the window.
    m_dragging = false;
    QWidget::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------------------------------------------------
TransparentLabel::TransparentLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // Clicks and drags fall through to the title area below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TransparentLabel::setTextColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

// ---------------------------------------------------------------------------------------------------------
HyperlinkLabel::HyperlinkLabel(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, look::kLink);
    setPalette(pal);
}

// A left press is taken here and never reaches QLabel. All other buttons go to the base class.
void HyperlinkLabel::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        emit leftButtonDown();
        return;
    }
    QLabel::mousePressEvent(e);
}

// The underline is done by swapping the font, so the text is laid out again on every enter and
// leave.
void HyperlinkLabel::enterEvent(QEnterEvent* e) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QLabel::enterEvent(e);
}

void HyperlinkLabel::leaveEvent(QEvent* e) {
    QFont f = font();
    f.setUnderline(false);
    setFont(f);
    QLabel::leaveEvent(e);
}

// ---------------------------------------------------------------------------------------------------------
PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

namespace {
// A picture decoded with an alpha channel that is opaque everywhere, as most of ours are.
bool OpaqueEverywhere(const QImage& image) {
    if (!image.hasAlphaChannel()) return true;
    // Converting to ARGB32 lets each pixel be read as a QRgb, whatever format the image was
    // decoded in. The scan stops at the first pixel that is not fully opaque.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 255) return false;
    }
    return true;
}
} // namespace

void PictureBox::setPicture(const QImage& image) {
    // An opaque picture is kept without its alpha channel, so that the box can tell it hides what is beneath.
    m_image = !image.isNull() && image.hasAlphaChannel() && OpaqueEverywhere(image)
                  ? image.convertToFormat(QImage::Format_RGB32)
                  : image;
    // The opacity test is repeated on each change of picture, stretch or size, because each of
    // these can change whether the box is covered.
    updateOpaque();
    update();
}

void PictureBox::setPictureOver(const QImage& image, const QColor& ground) {
    // The result has no alpha channel, so setPicture keeps it as it is and the box can become
    // opaque.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(ground);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    p.end();
    setPicture(flat);
}

void PictureBox::setStretch(bool on) {
    m_stretch = on;
    updateOpaque();
    update();
}

void PictureBox::resizeEvent(QResizeEvent* e) {
    updateOpaque();
    QWidget::resizeEvent(e);
}

void PictureBox::updateOpaque() {
    // A picture without transparency that covers the whole box hides everything under it: the toolkit may then
    // move the box by copying its pixels (the carousel, one pixel every 50 ms) instead of repainting it and
    // what lies beneath.
    const bool covers = m_stretch || (m_image.width() >= width() && m_image.height() >= height());
    setAttribute(Qt::WA_OpaquePaintEvent, !m_image.isNull() && !m_image.hasAlphaChannel() && covers);
}

void PictureBox::paintEvent(QPaintEvent* e) {
    if (m_image.isNull() && !m_overlay) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched drawing scales the picture to the whole box with smooth sampling. Unstretched
    // drawing leaves any part outside the picture unpainted.
    if (m_stretch)
        p.drawImage(rect(), m_image);
    else
        p.drawImage(0, 0, m_image);
    if (m_overlay) m_overlay(p, e->rect());
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    // Unlike HyperlinkLabel, the press still goes on to the base class after the signal is
    // emitted.
    if (e->button() == Qt::LeftButton) emit leftButtonDown();
    QWidget::mousePressEvent(e);
}

// ---------------------------------------------------------------------------------------------------------
PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::setPictures(const QImage& normal, const QImage& hover) {
    m_normal = normal;
    m_hover = hover;
    update();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The hover picture is used only when one was given; otherwise the normal picture stays in
    // place while the mouse is over the button.
    const QImage& img = (m_over && !m_hover.isNull()) ? m_hover : m_normal;
    if (!img.isNull()) p.drawImage(0, 0, img);
}

void PictureButton::enterEvent(QEnterEvent* e) {
    m_over = true;
    update();
    QAbstractButton::enterEvent(e);
}

void PictureButton::leaveEvent(QEvent* e) {
    m_over = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---------------------------------------------------------------------------------------------------------
OwnerDrawnButton::OwnerDrawnButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFont(UiFont(14));
}

void OwnerDrawnButton::setStyle(Style style) {
    m_style = style;
    update();
}

void OwnerDrawnButton::setSecondText(const QString& text) {
    m_second = text;
    setToolTip(text);
}

void OwnerDrawnButton::setSelected(bool on) {
    m_selected = on;
    update();
}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge of the rounded rectangle inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill, text;
    if (m_style == Style::Filled) {
        // The states are checked in order of priority: disabled, then pressed, then hover or
        // selected, then plain.
        fill = !isEnabled()              ? QColor(0x9C, 0xCF, 0xC9)
               : isDown()                ? look::kBrandDark
               : (m_over || m_selected) ? look::kBrandLight
                                         : look::kBrand;
        text = Qt::white;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(r, 4, 4);
    } else {
        text = Qt::white;
        // Band buttons stay transparent over the title band unless selected, pressed or hovered. A
        // selected button becomes a panel-coloured tab with dark text.
        if (m_selected) {
            fill = look::kPanel;
            text = look::kBrandDark;
        } else if (isDown()) {
            fill = QColor(0, 0, 0, 40);
        } else if (m_over) {
            fill = QColor(255, 255, 255, 40);
        }
        // A fill left unset is an invalid QColor, so nothing is painted and the band shows
        // through.
        if (fill.isValid()) p.fillRect(rect(), fill);
        // Only Band buttons fade their text when disabled. Filled buttons show the disabled state
        // through the pale fill and keep white text.
        if (!isEnabled()) text.setAlpha(120);
    }
    p.setPen(text);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, this->text());
}

void OwnerDrawnButton::enterEvent(QEnterEvent* e) {
    m_over = true;
    update();
    QAbstractButton::enterEvent(e);
}

void OwnerDrawnButton::leaveEvent(QEvent* e) {
    m_over = false;
    update();
    QAbstractButton::leaveEvent(e);
}

// ---------------------------------------------------------------------------------------------------------
PageControl::PageControl(QWidget* parent) : QStackedWidget(parent) {}

// The page count only grows, and pages already present are kept. Each page is named by a letter
// from its index: growing from 0 to 3 pages adds A, B and C.
void PageControl::setPageCount(int count) {
    while (this->count() < count) {
        auto* page = new QWidget(this);
        page->setObjectName(QString(QChar(u'A' + this->count())));
        addWidget(page);
    }
}

// ---------------------------------------------------------------------------------------------------------
EditBox::EditBox(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(UiFont(14));
    setTextMargins(2, 0, 2, 0);
}

void EditBox::setMasked(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }

void EditBox::setCentred(bool on) { setAlignment(on ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter)); }

// The conversion to and from GBK is done in these two methods; the line edit itself holds a
// QString.
std::string EditBox::gbkText() const { return ToGbk(text()); }

void EditBox::setGbkText(const std::string& gbk) { setText(FromGbk(gbk)); }

// ---------------------------------------------------------------------------------------------------------
PopupMenu::PopupMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    setFont(UiFont(13));
    setStyleSheet(QStringLiteral(
        "QMenu { background: white; border: 1px solid #cfd8dc; padding: 4px 0; }"
        "QMenu::item { padding: 6px 28px 6px 22px; color: #333d47; }"
        "QMenu::item:selected { background: #e4f3f1; color: #0b7a6f; }"
        "QMenu::separator { height: 1px; background: #e6eaee; margin: 4px 8px; }"));
}

// An entry added with an empty action does nothing when chosen.
QAction* PopupMenu::addEntry(const QString& text, std::function<void()> action) {
    QAction* a = addAction(text);
    QObject::connect(a, &QAction::triggered, this, [this, action = std::move(action)] {
        if (!action) return;
        // The owner is looked up when the entry is triggered, not when it is added. With no
        // parent, or a parent window that is not a BorderlessWindow, the action runs without a
        // scope.
        auto* owner = qobject_cast<BorderlessWindow*>(parentWidget() ? parentWidget()->window() : nullptr);
        if (!owner) return action();
        const HandlerScope scope(owner);
        // The action runs only when the scope tests true, the same guard the windows' own handlers
        // check first.
        if (scope) action();
    });
    return a;
}

// popup() opens the menu without blocking, so popUpAtMouse returns before an entry is chosen.
void PopupMenu::popUpAtMouse() { popup(QCursor::pos()); }

} // namespace tk
