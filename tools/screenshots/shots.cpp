/*
 * Writes shots as PNG files and builds the picture of a window under a message box for the screen
 * functions.
 */
#include "shots.h"

#include "ui/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace tk::shots {

int Save(const QImage& image, const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    // Failures go to stderr and count 1; successful paths are printed to stdout.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}

int Save(QWidget& widget, const QString& dir, const char* name) {
    QCoreApplication::processEvents();
    return Save(widget.grab().toImage(), dir, name);
}

QImage WithMessageBox(QWidget& window, const Message& message, const QStringList& buttons) {
    QMessageBox* box = buttons.isEmpty() ? BuildMessageBox(message, nullptr)
                                         : BuildChoiceBox(message, buttons, static_cast<int>(buttons.size()) - 1, nullptr);
    // Non-modal, so show returns at once and the box can be grabbed.
    box->setWindowModality(Qt::NonModal);
    box->show();
    QCoreApplication::processEvents();
    QImage out = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage over = box->grab().toImage();
    QPainter p(&out);
    p.fillRect(out.rect(), QColor(0, 0, 0, 70));
    // Centred: an 800×600 window with a 400×200 box puts it at (200, 200).
    const QPoint at((out.width() - over.width()) / 2, (out.height() - over.height()) / 2);
    // A one-pixel frame around the box, drawn under it.
    p.fillRect(QRect(at, over.size()).adjusted(-1, -1, 1, 1), QColor(0x9a, 0xa5, 0xb0));
    p.drawImage(at, over);
    p.end();
    delete box;
    return out;
}

} // namespace tk::shots
