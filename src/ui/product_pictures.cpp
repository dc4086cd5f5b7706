/*
 * Paints the picture column's thumbnails and runs the large preview window, both drawing from
 * whatever state the PictureLoader reports for an address. The cell delegate reads the row's
 * picture address from the list model's ExtraPicture field, turns it from GBK into the UTF-8 key
 * the loader uses, and draws by that state: the image fitted into a square, a dashed box with the
 * no-picture text, or a grey placeholder. The preview's showFor stores the main and small
 * addresses, asks the loader for them ahead of other work, places the window beside the row and
 * fills its labels. Nothing here repaints when a picture arrives, so whoever owns the preview
 * calls refresh for that.
 */
#include "ui/product_pictures.h"

#include "text/encoding.h"
#include "ui/product_list.h"
#include "ui/widgets.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace tk {

namespace {
const QColor kPlaceholder(0xE9, 0xEE, 0xF1);
const QColor kNoPictureInk(0x9A, 0xA5, 0xAE);
} // namespace

PictureCellDelegate::PictureCellDelegate(ProductListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model) {}

// The thumbnail side plus a 2-pixel margin on each side, the same 4 pixels that paint takes off
// the cell.
QSize PictureCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {kThumbnailSize + 4, kThumbnailSize + 4};
}

void PictureCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index); // the row's ground and selection
    // The square is the thumbnail size, cut down to fit the cell less 4 pixels each way. A cell 70
    // wide and 60 high allows at most 56; a collapsed column gives 0 or less and draws nothing but
    // the row's ground.
    const int side = std::min({kThumbnailSize, option.rect.width() - 4, option.rect.height() - 4});
    if (side <= 0) return;
    // QRect::center rounds down, so the +1 evens the margins. A cell at x 0 and 60 wide has centre
    // 29; a 56 box then starts at 2 and ends at 57, leaving 2 pixels on each side.
    const QRect box(option.rect.center().x() - side / 2 + 1, option.rect.center().y() - side / 2 + 1, side, side);
    // The model keeps GBK bytes, and the loader is keyed by the UTF-8 address.
    const std::string address = GbkToUtf8(m_model->extra(index.row(), ExtraPicture));
    QImage image;
    const PictureLoader::State state =
        m_loader ? m_loader->state(address, kThumbnailSize, &image) : PictureLoader::State::Missing;
    // Pen, brush, font and render hint are changed below; restore keeps them from reaching later
    // painting.
    painter->save();
    switch (state) {
    case PictureLoader::State::Ready: {
        // Keeps the picture's proportions: a 200 x 100 image in a 56 box becomes 56 x 28, centred
        // with blank bands above and below.
        const QSize fitted = image.size().scaled(box.size(), Qt::KeepAspectRatio);
        const QRect target(box.center().x() - fitted.width() / 2 + 1, box.center().y() - fitted.height() / 2 + 1,
                           fitted.width(), fitted.height());
        // Smoothing is only switched on when the image is actually scaled; an image already at the
        // fitted size is drawn pixel for pixel.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, image.size() != fitted);
        painter->drawImage(target, image);
        break;
    }
    case PictureLoader::State::Failed:
        painter->setPen(QPen(kNoPictureInk, 1, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // Shrunk by one so that the 1-pixel pen stays inside the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->setFont(UiFont(11));
        painter->drawText(box, Qt::AlignCenter, U(kNoPictureText));
        break;
    // A picture not yet asked for and one on its way look the same.
    case PictureLoader::State::Missing:
    case PictureLoader::State::Loading:
        painter->fillRect(box, kPlaceholder);
        break;
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------------------
PicturePreview::PicturePreview(QWidget* owner) : QFrame(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
    // The style sheet below selects the frame by this name.
    setObjectName(QStringLiteral("图片预览"));
    // The window comes up without taking activation, so the list keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QFrame#图片预览 { background: white; border: 1px solid #c9d3da; }"
                                 "QLabel { color: #8a959e; background: #f4f7f9; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    m_main = new QLabel(this);
    m_main->setObjectName(QStringLiteral("大图"));
    m_main->setFixedSize(kPreviewSize, kPreviewSize);
    m_main->setAlignment(Qt::AlignCenter);
    m_main->setFont(UiFont(14));
    row->addWidget(m_main);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    // All kMostSmall labels are made once; showFor hides the ones a product does not fill.
    for (QLabel*& small : m_small) {
        small = new QLabel(this);
        small->setFixedSize(kSmallSize, kSmallSize);
        small->setAlignment(Qt::AlignCenter);
        small->setFont(UiFont(11));
        column->addWidget(small);
    }
    // The stretch keeps the small pictures at the top when fewer than kMostSmall are shown.
    column->addStretch(1);
    row->addLayout(column);
}

int PicturePreview::smallCount() const {
    // Capped at kMostSmall: with six small addresses only the first four are shown or fetched.
    return static_cast<int>(std::min<size_t>(m_smalls.size(), kMostSmall));
}

void PicturePreview::showFor(const std::string& address, const std::vector<std::string>& smalls, const QRect& beside) {
    m_address = address;
    m_smalls = smalls;
    if (m_loader) {
        // Asked in reverse with the main picture last, so that if each wantFirst goes to the front
        // the main picture is fetched first and the small ones follow in their own order.
        for (int i = smallCount() - 1; i >= 0; --i) m_loader->wantFirst(m_smalls[static_cast<size_t>(i)], kSmallSize);
        m_loader->wantFirst(address, kPreviewSize);
    }
    // Labels past smallCount are hidden.
    for (int i = 0; i < kMostSmall; ++i) m_small[static_cast<size_t>(i)]->setVisible(i < smallCount());
    // Sizes the window to the labels now visible, so width() and height() below are the ones it
    // will show with.
    adjustSize();
    // Right of the row's picture, or left of it where the screen ends; never past the screen's top or bottom.
    const QScreen* screen = QGuiApplication::screenAt(beside.center());
    // With no screen under the point, a very large area leaves in effect only the top and left
    // limits.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 15, 1 << 15);
    QPoint at(beside.right() + 8, beside.center().y() - height() / 2);
    // On a screen ending at 1919, a row edge at 1800 and a 500-wide preview, 1808 + 500 overflows,
    // so the preview goes to the left of the row instead.
    if (at.x() + width() > area.right()) at.setX(beside.left() - 8 - width());
    at.setX(std::max(at.x(), area.left()));
    // The max keeps the upper bound at or above the top, which std::clamp requires; a preview
    // taller than the screen is pinned to the top.
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    move(at);
    // Filled before show so the first frame already has whatever the loader holds.
    refresh();
    show();
    raise();
}

void PicturePreview::fill(QLabel* label, const std::string& address, int size) {
    QImage image;
    // Here a missing loader reads as Failed and shows the no-picture text, unlike the cells, which
    // show the placeholder.
    const PictureLoader::State state = m_loader ? m_loader->state(address, size, &image) : PictureLoader::State::Failed;
    if (state == PictureLoader::State::Ready) {
        label->setPixmap(QPixmap::fromImage(image));
        return;
    }
    label->setPixmap({});
    label->setText(U(state == PictureLoader::State::Failed ? kNoPictureText : kPictureLoadingText));
}

void PicturePreview::refresh() {
    fill(m_main, m_address, kPreviewSize);
    for (int i = 0; i < smallCount(); ++i)
        fill(m_small[static_cast<size_t>(i)], m_smalls[static_cast<size_t>(i)], kSmallSize);
}

} // namespace tk
