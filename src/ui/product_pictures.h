#pragma once
// What the product list shows of pictures: the thumbnail cells of its 图片 column and the large preview with
// the small pictures beside it.
#include "ui/picture_loader.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <array>
#include <string>

namespace tk {

class ProductListModel;

inline constexpr const char* kNoPictureText = "无图";
inline constexpr const char* kPictureLoadingText = "加载中…";

// A row's thumbnail: the picture centred in its cell, a plain grey square while it loads, "无图" when it failed
// or the product has none.
class PictureCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PictureCellDelegate(ProductListModel* model, QObject* parent);
    void setLoader(PictureLoader* loader) { m_loader = loader; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ProductListModel* m_model;
    QPointer<PictureLoader> m_loader;
};

// The picture of one product large (about 400 x 400) with its small pictures beside it, in a window of its own
// that takes no focus: the list keeps the keys, Esc or moving away closes it.
class PicturePreview : public QFrame {
    Q_OBJECT
public:
    explicit PicturePreview(QWidget* owner);
    void setLoader(PictureLoader* loader) { m_loader = loader; }
    // Shows the product's pictures beside the rectangle (global coordinates) and asks for what is missing.
    void showFor(const std::string& address, const std::vector<std::string>& smalls, const QRect& beside);
    // Shows what has arrived meanwhile.
    void refresh();
    const std::string& address() const { return m_address; }
    QLabel* mainPicture() const { return m_main; }
    int smallCount() const;

    static constexpr int kSmallSize = 80;
    static constexpr int kMostSmall = 4;

private:
    void fill(QLabel* label, const std::string& address, int size);
    QPointer<PictureLoader> m_loader;
    std::string m_address;
    std::vector<std::string> m_smalls;
    QLabel* m_main;
    std::array<QLabel*, kMostSmall> m_small{};
};

} // namespace tk
