// Draws the client's pictures. Run assets/generator/build-and-run; the PNG files it writes are committed,
// so a normal build never runs this.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cstdio>

namespace {

// The brand fill, its darker shade (used for outlines, stems and strokes) and the grey of the
// 24-pixel field icons. The logo, icons, buttons and banners all share these colours.
const QColor kBrand(0x12, 0x9E, 0x8F);
const QColor kBrandDark(0x0B, 0x7A, 0x6F);
const QColor kIcon(0x6E, 0x80, 0x8F);

// Every small asset starts from this canvas. Pixels left unpainted stay fully transparent in the
// PNG. The connecting picture, banners, ad canvases and product pictures fill their own ground
// instead.
QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Joins dir and name with a slash, so dir should not end in one. On failure it prints the path and
// returns false, which stops main's && chain at the first file that cannot be written. The
// directory is not created here.
bool save(const QImage& img, const QString& dir, const char* name) {
    const QString path = dir + "/" + name;
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The logo (a young rice shoot on a white disc) drawn on a 20-pixel grid and scaled to size: 20 for the title
// bands, 48 for the picture boxes of the update and about windows.
QImage logoAt(int size) {
    // Design coordinates are on a 20-unit grid. The half-unit inset keeps the disc's antialiased
    // edge inside the image. At size 48 the factor is 2.4, so the disc spans pixels 1.2 to 46.8.
    QImage img = canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale also applies to pen widths. The 1.4-unit stem becomes 1.4 px at size 20 and 3.36
    // px at size 48.
    p.scale(size / 20.0, size / 20.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 19, 19));
    p.setBrush(kBrand);
    // Each leaf is one closed region: two cubics leave and return to the stem foot at (10,15). The
    // right leaf reaches higher (tip y 3) than the left (tip y 5).
    QPainterPath left;
    left.moveTo(10, 15);
    left.cubicTo(4, 14, 3, 8, 5, 5);
    left.cubicTo(9, 7, 10, 11, 10, 15);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(10, 15);
    right.cubicTo(16, 13, 16, 7, 15, 3);
    right.cubicTo(11, 5, 10, 10, 10, 15);
    p.drawPath(right);
    // The stem is painted after both leaves so it lies over their joined bases.
    p.setPen(QPen(kBrandDark, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 17), QPointF(10, 11));
    return img;
}

// The desktop icon: the logo with a thin rim, so that its white disc keeps an edge on a light desktop.
QImage appIcon(int size) {
    // Paints over a finished logo with a second painter, so the disc and leaves stay exactly as
    // logoAt drew them.
    QImage img = logoAt(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 20.0, size / 20.0);
    // The width is in grid units. At 16 px, 1.0 unit is 0.8 px; at 32 px, 0.6 unit is 0.96 px; at
    // 256 px, 0.6 unit is 7.68 px. The rim's rectangle (0.8 to 19.2) sits just inside the disc
    // edge (0.5 to 19.5).
    p.setPen(QPen(kBrandDark, size <= 16 ? 1.0 : 0.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(0.8, 0.8, 18.4, 18.4));
    return img;
}

// The 24-pixel icons are drawn at pixel scale with no transform. The head circle and the open
// shoulder curve are strokes only, with no fill.
QImage iconUser() {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kIcon, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(7.5, 3.5, 9, 9));
    QPainterPath body;
    body.moveTo(3.5, 21);
    body.cubicTo(4, 15.5, 8, 14, 12, 14);
    body.cubicTo(16, 14, 20, 15.5, 20.5, 21);
    p.drawPath(body);
    return img;
}

// No brush is set before the body rectangle, so it is drawn with QPainter's default of no brush,
// as an outline. The shackle starts and ends on the body's top edge at y 10.5.
QImage iconLock() {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kIcon, 1.8));
    p.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
    QPainterPath shackle;
    shackle.moveTo(8, 10.5);
    shackle.lineTo(8, 7.5);
    shackle.cubicTo(8, 2.5, 16, 2.5, 16, 7.5);
    shackle.lineTo(16, 10.5);
    p.drawPath(shackle);
    // The keyhole is filled with no pen: a 3-pixel dot with a 1.4-pixel bar below it.
    p.setPen(Qt::NoPen);
    p.setBrush(kIcon);
    p.drawEllipse(QRectF(10.5, 14, 3, 3));
    p.drawRect(QRectF(11.3, 16, 1.4, 3));
    return img;
}

QImage iconMail() {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Round joins soften the flap's middle vertex and the envelope corners.
    p.setPen(QPen(kIcon, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawRoundedRect(QRectF(3, 5.5, 18, 13), 2, 2);
    QPainterPath flap;
    // The flap starts 0.8 px inside the body's corners (3.8 vs 3, 20.2 vs 21), so its ends meet
    // the rounded outline rather than poking past it.
    flap.moveTo(3.8, 6.8);
    flap.lineTo(12, 13);
    flap.lineTo(20.2, 6.8);
    p.drawPath(flap);
    return img;
}

// A 230 x 40 text-field background. The 0.5 offsets centre the 1-pixel lines on pixel centres so
// they stay sharp. The divider at x 40.5, running from y 9 to 31, marks off a 40-pixel slot at the
// left.
QImage entryRow() {
    QImage img = canvas(230, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xD3, 0xDA, 0xE1), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 0.5, 229, 39), 5, 5);
    p.setPen(QPen(QColor(0xE6, 0xEA, 0xEE), 1));
    p.drawLine(QPointF(40.5, 9), QPointF(40.5, 31));
    return img;
}

QImage buttonFrame(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kBrandDark, 1));
    p.setBrush(kBrand);
    // The outline rectangle is one pixel smaller than the image and offset by half a pixel, so the
    // 1-pixel pen stays inside. For 230 x 32 it runs from 0.5 to 229.5 and from 0.5 to 31.5.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 5, 5);
    return img;
}

// Both states share the same geometry, so swapping the normal and hover images never shifts the
// arrow. Only the fill (pale to brand) and the stroke (dark to white) change.
QImage backArrow(bool hover) {
    QImage img = canvas(23, 18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hover ? kBrand : QColor(0xE4, 0xF3, 0xF1));
    // A radius of 9 on an 18-pixel height makes the ends fully round.
    p.drawRoundedRect(QRectF(0, 0, 23, 18), 9, 9);
    p.setPen(QPen(hover ? Qt::white : kBrandDark, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft and both barbs start at the same tip, (6.5, 9).
    p.drawLine(QPointF(6.5, 9), QPointF(16.5, 9));
    p.drawLine(QPointF(6.5, 9), QPointF(10.5, 5));
    p.drawLine(QPointF(6.5, 9), QPointF(10.5, 13));
    return img;
}

QImage noticeStrip() {
    QImage img = canvas(380, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xF7, 0xE3));
    // The strip is 20 px tall, starting at y 2, with radius 10, so it is a full pill with a
    // 2-pixel clear margin above and below.
    p.drawRoundedRect(QRectF(0, 2, 380, 20), 10, 10);
    // a small loudspeaker at the left end
    QColor horn(0xE0, 0x9A, 0x1F);
    p.setBrush(horn);
    QPainterPath sp;
    sp.moveTo(7, 10);
    sp.lineTo(10, 10);
    sp.lineTo(14, 6.5);
    sp.lineTo(14, 17.5);
    sp.lineTo(10, 14);
    sp.lineTo(7, 14);
    sp.closeSubpath();
    p.drawPath(sp);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(horn, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Qt arc angles are in sixteenths of a degree. Starting at -60° with a 120° span gives an arc
    // symmetric about the rightward axis. The second, larger rectangle draws the outer wave.
    p.drawArc(QRectF(12, 8, 6, 8), -60 * 16, 120 * 16);
    p.drawArc(QRectF(12, 5.5, 9, 13), -60 * 16, 120 * 16);
    return img;
}

QImage connecting(const QString& family) {
    // Unlike the transparent canvases, this 400 x 300 picture is filled opaque white.
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // a cloud with a link below it
    const QPointF c(200, 78);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE4, 0xF3, 0xF1));
    p.drawEllipse(c, 62, 62);
    p.setBrush(kBrand);
    QPainterPath cloud;
    // The cloud is the union of three circles and a rounded base, all centred on c.
    cloud.addEllipse(QRectF(c.x() - 34, c.y() - 12, 30, 30));
    cloud.addEllipse(QRectF(c.x() - 16, c.y() - 30, 40, 40));
    cloud.addEllipse(QRectF(c.x() + 8, c.y() - 14, 28, 28));
    cloud.addRoundedRect(QRectF(c.x() - 34, c.y() + 2, 70, 16), 8, 8);
    // Winding fill keeps the overlapping parts of the subpaths filled. With the default odd-even
    // rule, the overlaps between pieces would be left empty.
    cloud.setFillRule(Qt::WindingFill);
    p.drawPath(cloud);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // A white downward arrow inside the cloud: all three strokes end at (c.x+1, c.y+8).
    p.drawLine(QPointF(c.x() + 1, c.y() - 10), QPointF(c.x() + 1, c.y() + 8));
    p.drawLine(QPointF(c.x() - 6, c.y() + 1), QPointF(c.x() + 1, c.y() + 8));
    p.drawLine(QPointF(c.x() + 8, c.y() + 1), QPointF(c.x() + 1, c.y() + 8));
    // progress dots
    p.setPen(Qt::NoPen);
    const QColor dots[] = {kBrand, QColor(0x6C, 0xC4, 0xBA), QColor(0xB5, 0xE2, 0xDC)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        // The centres are at x 186, 200 and 214, which puts the middle dot on the image's centre
        // line at 200. The colours fade from left to right.
        p.drawEllipse(QPointF(186 + i * 14, 164), 4, 4);
    }
    // Both text lines are centred across the full width: a 15-pixel line in a band at y 178 and a
    // 12-pixel line at y 202.
    QFont f(family);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(QColor(0x33, 0x3D, 0x47));
    p.drawText(QRectF(0, 178, 400, 24), Qt::AlignCenter, QString::fromUtf8("正在连接服务器，请稍候"));
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(0x8A, 0x96, 0xA3));
    p.drawText(QRectF(0, 202, 400, 20), Qt::AlignCenter, QString::fromUtf8("读取服务器设置后即可登录"));
    return img;
}


// The title band: brand gradient with soft light circles; the window's own controls sit on top of it.
QImage banner(int w, int h, bool withShoot = true) {
    // The image is not filled first because fillRect with the gradient covers every pixel. The
    // gradient runs diagonally from the top-left to (w, h).
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(0x17, 0xB0, 0x9F));
    g.setColorAt(1, QColor(0x0B, 0x7F, 0x73));
    p.fillRect(0, 0, w, h, g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    // Three faint white circles, mostly outside the band and clipped by it. Their alphas fall off
    // as 22, 16 and 12.
    p.drawEllipse(QPointF(w - 60, h + 10), 110, 110);
    p.setBrush(QColor(255, 255, 255, 16));
    p.drawEllipse(QPointF(w - 170, -40), 80, 80);
    p.setBrush(QColor(255, 255, 255, 12));
    p.drawEllipse(QPointF(40, h + 30), 70, 70);
    // With withShoot false, the band keeps only its gradient and circles.
    if (!withShoot) return img; // for windows that put their own logo in the band
    // a large shoot, the logo's shape, in the middle of the band
    const double cx = w / 2.0, base = h - 22.0, s = 2.6;
    p.setBrush(QColor(255, 255, 255, 235));
    QPainterPath left;
    left.moveTo(cx, base);
    left.cubicTo(cx - 6 * s, base - 1 * s, cx - 7 * s, base - 7 * s, cx - 5 * s, base - 10 * s);
    left.cubicTo(cx - 1 * s, base - 8 * s, cx, base - 4 * s, cx, base);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(cx, base);
    right.cubicTo(cx + 6 * s, base - 2 * s, cx + 6 * s, base - 8 * s, cx + 5 * s, base - 12 * s);
    right.cubicTo(cx + 1 * s, base - 10 * s, cx, base - 5 * s, cx, base);
    p.drawPath(right);
    p.setPen(QPen(QColor(255, 255, 255, 235), 3, Qt::SolidLine, Qt::RoundCap));
    // The stem runs from 6 px below base to 4 px above it, drawn over both leaves.
    p.drawLine(QPointF(cx, base + 6), QPointF(cx, base - 4));
    return img;
}

// ---- Advertisement banners for the personal-centre carousel (490 x 240) ----

QFont adFont(const QString& family, int px, bool bold) {
    // Pixel size keeps the text the same size whatever the screen's DPI. No hinting leaves glyph
    // outlines unsnapped to the pixel grid.
    QFont f(family);
    f.setPixelSize(px);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// White text with a faint shadow so it stays readable on the lighter end of a gradient.
void adText(QPainter& p, const QPointF& at, const QString& text, const QFont& font, const QColor& color,
            int shadowAlpha = 40) {
    // The point is the text's left baseline. The shadow is the same text 1.5 px lower, drawn first
    // so the real text covers it. A shadowAlpha of 0 skips the shadow.
    p.setFont(font);
    if (shadowAlpha > 0) {
        p.setPen(QColor(0, 0, 0, shadowAlpha));
        p.drawText(at + QPointF(0, 1.5), text);
    }
    p.setPen(color);
    p.drawText(at, text);
}

QImage adCanvas(const QColor& from, const QColor& to) {
    // Every ad is 490 x 240 with the gradient running corner to corner. The callers open their own
    // painter on the returned image and draw over this ground.
    QImage img(490, 240, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 490, 240);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 20));
    p.drawEllipse(QPointF(440, 250), 150, 150);
    p.setBrush(QColor(255, 255, 255, 14));
    p.drawEllipse(QPointF(330, -40), 90, 90);
    p.setBrush(QColor(255, 255, 255, 10));
    p.drawEllipse(QPointF(-20, 230), 80, 80);
    return img;
}

// Logo and product name in a corner, shared by all three banners.
void adBrandMark(QPainter& p, const QString& family, const QPointF& at, const QColor& leaf) {
    // The save/restore pair returns the caller's transform, pen, brush and font. The mark uses the
    // logo's 20-unit leaf paths unscaled at 'at'. The stem is a 125 darker shade of the leaf
    // colour, and the name is drawn at x 27 with no shadow.
    p.save();
    p.translate(at);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0, 0, 20, 20));
    p.setBrush(leaf);
    QPainterPath left;
    left.moveTo(10, 15);
    left.cubicTo(4, 14, 3, 8, 5, 5);
    left.cubicTo(9, 7, 10, 11, 10, 15);
    p.drawPath(left);
    QPainterPath right;
    right.moveTo(10, 15);
    right.cubicTo(16, 13, 16, 7, 15, 3);
    right.cubicTo(11, 5, 10, 10, 10, 15);
    p.drawPath(right);
    p.setPen(QPen(leaf.darker(125), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 17), QPointF(10, 11));
    adText(p, QPointF(27, 15.5), QString::fromUtf8("青禾淘客"), adFont(family, 14, true), Qt::white, 0);
    p.restore();
}

// A rounded white pill with a call to action.
void adButton(QPainter& p, const QString& family, const QRectF& r, const QString& label, const QColor& ink) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    // The shadow is the same pill 2 px lower. A radius of half the height keeps the ends round at
    // any height.
    p.drawRoundedRect(r.translated(0, 2), r.height() / 2, r.height() / 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setFont(adFont(family, 14, true));
    p.setPen(ink);
    // The label is centred in the rectangle minus 14 px on the right, leaving room for the
    // chevron. For x 28 and width 122, the label centres in 28–136 and the chevron sits at x 130.
    p.drawText(r.adjusted(0, 0, -14, 0), Qt::AlignCenter, label);
    // a small chevron after the label
    const double cx = r.right() - 20, cy = r.center().y();
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(cx - 3, cy - 4.5), QPointF(cx + 1.5, cy));
    p.drawLine(QPointF(cx - 3, cy + 4.5), QPointF(cx + 1.5, cy));
}

// A small product card: picture block, two text lines and a price tag.
void adProductCard(QPainter& p, const QRectF& r, const QColor& picture, const QColor& tag) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(r.translated(0, 3), 8, 8);
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, 8, 8);
    // The picture block is inset 8 px and takes half the card's height. For the 64 x 82 card at
    // (-32, -58), it is 48 x 41, running from y -50 to -9.
    const QRectF pic(r.left() + 8, r.top() + 8, r.width() - 16, r.height() * 0.5);
    p.setBrush(picture);
    p.drawRoundedRect(pic, 5, 5);
    // a shopping-bag glyph on the picture block
    const QPointF c = pic.center();
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRoundedRect(QRectF(c.x() - 11, c.y() - 6, 22, 18), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 210), 2));
    p.drawArc(QRectF(c.x() - 6, c.y() - 13, 12, 14), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE3, 0xE8, 0xEC));
    // Two grey bars stand for text lines, starting 9 px under the picture. The second bar is 60%
    // of the width.
    const double y1 = pic.bottom() + 9;
    p.drawRoundedRect(QRectF(r.left() + 8, y1, r.width() - 16, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(r.left() + 8, y1 + 10, (r.width() - 16) * 0.6, 5), 2.5, 2.5);
    p.setBrush(tag);
    p.drawRoundedRect(QRectF(r.left() + 8, r.bottom() - 17, 30, 10), 5, 5);
}

QImage adCollect(const QString& family) {
    QImage img = adCanvas(QColor(0x1B, 0xB5, 0xA3), QColor(0x0A, 0x78, 0x6C));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    adBrandMark(p, family, QPointF(28, 22), kBrand);
    adText(p, QPointF(28, 78), QString::fromUtf8("青禾淘客 · 一键采集全网优惠商品"), adFont(family, 25, true), Qt::white);

    // the filter conditions as chips, then the rest of the line
    QFont chipFont = adFont(family, 13, false);
    // Chip widths come from the font's measured advance plus 20 px of padding, so the layout
    // follows whatever font the family resolves to.
    QFontMetricsF fm(chipFont);
    double x = 28;
    const double y = 94;
    for (const char* word : {"关键词", "销量", "佣金比例", "价格区间"}) {
        const QString t = QString::fromUtf8(word);
        const double w = fm.horizontalAdvance(t) + 20;
        p.setPen(QPen(QColor(255, 255, 255, 120), 1));
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawRoundedRect(QRectF(x, y, w, 24), 12, 12);
        p.setFont(chipFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(x, y, w, 24), Qt::AlignCenter, t);
        // Chips sit 6 px apart. After the loop, x is the right edge of the last chip plus 6, and
        // the trailing text starts 4 px beyond that, on baseline y + 17.
        x += w + 6;
    }
    adText(p, QPointF(x + 4, y + 17), QString::fromUtf8("多条件筛选"), adFont(family, 14, false), Qt::white, 30);

    adButton(p, family, QRectF(28, 176, 122, 36), QString::fromUtf8("立即采集"), kBrandDark);

    // three product cards fanned out with a magnifier over them
    p.save();
    // The three cards are placed around (322, 198). Each gets its own save/restore, so the offsets
    // and tilts (-12°, 0°, 12°) do not accumulate from card to card.
    p.translate(322, 198);
    const QColor pics[] = {QColor(0xFF, 0xB4, 0x6B), QColor(0x7F, 0xB8, 0xF0), QColor(0x8C, 0xD8, 0x9E)};
    const double angles[] = {-12, 0, 12};
    const double offsets[] = {-58, 0, 58};
    // The order 0, 2, 1 paints the untilted middle card last, so it lies over both side cards. It
    // is also raised 8 px.
    for (int i : {0, 2, 1}) {
        p.save();
        p.translate(offsets[i], i == 1 ? -8 : 0);
        p.rotate(angles[i]);
        adProductCard(p, QRectF(-32, -58, 64, 82), pics[i], QColor(0xFF, 0x6A, 0x3D));
        p.restore();
    }
    p.restore();
    // The magnifier is drawn after the restore, in plain image coordinates, so it lies over the
    // cards without being tilted.
    const QPointF lens(430, 182);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(lens, 19, 19);
    p.drawLine(lens + QPointF(14, 14), lens + QPointF(26, 26));
    return img;
}

QImage adCommission(const QString& family) {
    QImage img = adCanvas(QColor(0xFF, 0x9F, 0x43), QColor(0xEE, 0x55, 0x2A));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    adBrandMark(p, family, QPointF(28, 22), QColor(0xEE, 0x6A, 0x2E));
    const QFont title = adFont(family, 34, true);
    adText(p, QPointF(28, 96), QString::fromUtf8("高佣金好货"), title, Qt::white, 50);
    adText(p, QPointF(28, 138), QString::fromUtf8("实时更新"), title, QColor(0xFF, 0xF4, 0xC8), 50);
    adText(p, QPointF(28, 166), QString::fromUtf8("按佣金比例筛选，轻松找到赚钱商品"), adFont(family, 14, false), Qt::white,
           35);
    adButton(p, family, QRectF(28, 184, 122, 36), QString::fromUtf8("查看好货"), QColor(0xE0, 0x55, 0x24));

    // rising bars with a trend arrow, and a percent badge
    const QColor bar(255, 255, 255, 200);
    p.setPen(Qt::NoPen);
    const double heights[] = {40, 62, 86, 118};
    // The bars stand on a common floor at y 210, spaced 36 px apart. The last bar, 118 tall, spans
    // from y 92 to 210 and is pale yellow rather than white.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(i == 3 ? QColor(0xFF, 0xF4, 0xC8) : bar);
        p.drawRoundedRect(QRectF(306 + i * 36, 210 - heights[i], 24, heights[i]), 5, 5);
    }
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath trend;
    trend.moveTo(300, 150);
    trend.lineTo(340, 128);
    trend.lineTo(370, 138);
    trend.lineTo(408, 104);
    p.drawPath(trend);
    // The arrowhead is a closed triangle at the end of the trend line. Its 2-pixel round-joined
    // pen blunts the corners.
    QPainterPath head;
    head.moveTo(418, 95);
    head.lineTo(400, 99);
    head.lineTo(414, 113);
    head.closeSubpath();
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(head);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    // The badge's shadow is the same disc 2 px lower. The text rectangle, 411 + 29 and 23 + 29, is
    // centred on the disc at (440, 52).
    p.drawEllipse(QPointF(440, 54), 29, 29);
    p.setBrush(QColor(0xFF, 0xD5, 0x4A));
    p.drawEllipse(QPointF(440, 52), 29, 29);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xF0, 0xA8, 0x1E), 2));
    p.drawEllipse(QPointF(440, 52), 23, 23);
    p.setFont(adFont(family, 26, true));
    p.setPen(QColor(0xD9, 0x4A, 0x1C));
    p.drawText(QRectF(411, 23, 58, 58), Qt::AlignCenter, QStringLiteral("%"));
    // a coin beside the bars
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xD5, 0x4A));
    // The coin and its symbol share the centre (283, 196): the text rectangle runs from 268 to 298
    // and from 181 to 211.
    p.drawEllipse(QPointF(283, 196), 15, 15);
    p.setPen(QPen(QColor(0xF0, 0xA8, 0x1E), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(283, 196), 11, 11);
    p.setFont(adFont(family, 15, true));
    p.setPen(QColor(0xD9, 0x4A, 0x1C));
    p.drawText(QRectF(268, 181, 30, 30), Qt::AlignCenter, QString::fromUtf8("¥"));
    return img;
}

QImage adExport(const QString& family) {
    QImage img = adCanvas(QColor(0x4A, 0x9B, 0xFF), QColor(0x22, 0x5C, 0xD6));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    adBrandMark(p, family, QPointF(28, 22), kBrand);
    const QFont title = adFont(family, 34, true);
    adText(p, QPointF(28, 96), QString::fromUtf8("采集结果"), title, Qt::white, 50);
    adText(p, QPointF(28, 138), QString::fromUtf8("一键导出"), title, QColor(0xD6, 0xEC, 0xFF), 50);
    adText(p, QPointF(28, 166), QString::fromUtf8("勾选需要的列，保存为文本文件"), adFont(family, 14, false), Qt::white, 35);
    adButton(p, family, QRectF(28, 184, 122, 36), QString::fromUtf8("马上导出"), QColor(0x22, 0x5C, 0xD6));

    // a result sheet with ticked column heads
    const QRectF sheet(262, 40, 150, 160);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 35));
    p.drawRoundedRect(sheet.translated(0, 4), 10, 10);
    p.setBrush(Qt::white);
    p.drawRoundedRect(sheet, 10, 10);
    const QColor blue(0x2F, 0x74, 0xE8), grey(0xE2, 0xE8, 0xF0);
    const bool ticked[] = {true, false, true};
    for (int c = 0; c < 3; ++c) {
        // The columns start 14 px in from the sheet's left edge and are spaced 44 px apart, each
        // with a 14-pixel checkbox.
        const QRectF box(sheet.left() + 14 + c * 44, sheet.top() + 14, 14, 14);
        if (ticked[c]) {
            p.setPen(Qt::NoPen);
            p.setBrush(blue);
            p.drawRoundedRect(box, 3, 3);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(box.topLeft() + QPointF(3.5, 7.5), box.topLeft() + QPointF(6, 10));
            p.drawLine(box.topLeft() + QPointF(6, 10), box.topLeft() + QPointF(10.5, 4.5));
        } else {
            p.setPen(QPen(QColor(0xB4, 0xC0, 0xCE), 1.5));
            p.setBrush(Qt::white);
            // The box is inset by 0.75 px, half the 1.5-pixel pen, so the unticked outline stays
            // within the same 14-pixel box as the filled ticked ones.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ticked[c] ? QColor(0xC4, 0xD8, 0xFA) : grey);
        p.drawRoundedRect(QRectF(box.right() + 4, box.top() + 4, 18, 6), 3, 3);
        for (int r = 0; r < 6; ++r) {
            p.setBrush(ticked[c] ? QColor(0xDC, 0xE8, 0xFC) : QColor(0xEE, 0xF1, 0xF5));
            // Widths vary between 19 and 30 px. For example, row 1 of column 2 gives (7 + 10) % 12
            // = 5, so its width is 25.
            const double w = 30 - ((r * 7 + c * 5) % 12);
            p.drawRoundedRect(QRectF(box.left(), sheet.top() + 42 + r * 18, w, 7), 3.5, 3.5);
        }
    }
    p.setPen(QPen(grey, 1));
    p.drawLine(QPointF(sheet.left() + 10, sheet.top() + 35), QPointF(sheet.right() - 10, sheet.top() + 35));

    // a text file with a folded corner and a download arrow
    const QRectF doc(388, 98, 70, 88);
    // The page has rounded corners of radius 8 except the top-right, which is cut off by 20 px for
    // the fold. A copy shifted 4 px down serves as the shadow.
    QPainterPath page;
    page.moveTo(doc.left() + 8, doc.top());
    page.lineTo(doc.right() - 20, doc.top());
    page.lineTo(doc.right(), doc.top() + 20);
    page.lineTo(doc.right(), doc.bottom() - 8);
    page.quadTo(doc.right(), doc.bottom(), doc.right() - 8, doc.bottom());
    page.lineTo(doc.left() + 8, doc.bottom());
    page.quadTo(doc.left(), doc.bottom(), doc.left(), doc.bottom() - 8);
    page.lineTo(doc.left(), doc.top() + 8);
    page.quadTo(doc.left(), doc.top(), doc.left() + 8, doc.top());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawPath(page.translated(0, 4));
    p.setBrush(QColor(0xFF, 0xC1, 0x3D));
    p.drawPath(page);
    // The fold triangle has a softened inner corner and covers the cut-off corner in a darker
    // tone.
    QPainterPath fold;
    fold.moveTo(doc.right() - 20, doc.top());
    fold.lineTo(doc.right() - 20, doc.top() + 14);
    fold.quadTo(doc.right() - 20, doc.top() + 20, doc.right() - 14, doc.top() + 20);
    fold.lineTo(doc.right(), doc.top() + 20);
    fold.closeSubpath();
    p.setBrush(QColor(0xE0, 0x9A, 0x10));
    p.drawPath(fold);
    p.setFont(adFont(family, 15, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(doc.left(), doc.top() + 26, doc.width(), 22), Qt::AlignCenter, QStringLiteral("TXT"));
    // The download arrow's shaft starts at the page's centre x (423) at y 154 and ends 18 px
    // lower, where both barbs meet.
    const QPointF a(doc.center().x(), doc.top() + 56);
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, a + QPointF(0, 18));
    p.drawLine(a + QPointF(-8, 10), a + QPointF(0, 18));
    p.drawLine(a + QPointF(8, 10), a + QPointF(0, 18));
    return img;
}

} // namespace

// The product pictures sample-search serves: a garment on a coloured ground, labelled with its size and type,
// in the sizes and formats a picture server sends (JPEG, PNG, WebP).
struct ProductPicture {
    // name is both the file written and the suffix the picture is served under. format goes to
    // QImage::save and into the caption.
    const char* name;
    const char* format;
    int w, h;
    QColor ground, garment;
};
// The table's order sets the number drawn on each picture: p1 gets 1, p2 gets 2, and so on.
const ProductPicture kProductPictures[] = {
    {"p1.jpg", "JPEG", 800, 800, QColor(0xF6, 0xD3, 0xC4), QColor(0xD9, 0x4F, 0x2B)},
    {"p2.png", "PNG", 400, 400, QColor(0xD4, 0xEE, 0xE9), QColor(0x12, 0x9E, 0x8F)},
    {"p3.webp", "WEBP", 640, 640, QColor(0xE3, 0xE0, 0xF6), QColor(0x5B, 0x4B, 0xC4)},
    {"p4.jpg", "JPEG", 1200, 900, QColor(0xFB, 0xEF, 0xC9), QColor(0xC9, 0x8A, 0x0B)},
    {"p5.png", "PNG", 300, 400, QColor(0xDD, 0xEB, 0xF7), QColor(0x2B, 0x6C, 0xB0)},
    {"p6.webp", "WEBP", 500, 500, QColor(0xF3, 0xDA, 0xE8), QColor(0xB0, 0x2B, 0x74)},
};

QImage productPicture(const ProductPicture& spec, int number, const QString& family) {
    // The picture is opaque RGB32 filled with the ground colour, since JPEG has no alpha.
    QImage img(spec.w, spec.h, QImage::Format_RGB32);
    img.fill(spec.ground);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing uses a 100-unit square fitted to the shorter side. For 1200 x 900, unit is 9 and
    // the origin is placed 54 px above the image centre.
    const double unit = std::min(spec.w, spec.h) / 100.0;
    p.translate(spec.w / 2.0, spec.h / 2.0 - 6 * unit);
    p.scale(unit, unit);
    QPainterPath shirt;
    shirt.moveTo(-14, -34);
    shirt.lineTo(-40, -22);
    shirt.lineTo(-32, -6);
    shirt.lineTo(-22, -10);
    shirt.lineTo(-22, 34);
    shirt.lineTo(22, 34);
    shirt.lineTo(22, -10);
    shirt.lineTo(32, -6);
    shirt.lineTo(40, -22);
    shirt.lineTo(14, -34);
    shirt.cubicTo(8, -26, -8, -26, -14, -34);
    p.setPen(Qt::NoPen);
    p.setBrush(spec.garment);
    p.drawPath(shirt);
    QFont big(family);
    // The font size is in units too, so the number grows with the picture: 22 units is 198 px at
    // unit 9.
    big.setPixelSize(22);
    big.setBold(true);
    p.setFont(big);
    p.setPen(Qt::white);
    p.drawText(QRectF(-22, -14, 44, 36), Qt::AlignCenter, QString::number(number));
    // Back to pixels for the caption band, which spans from h - 12 units down to h - 2 units.
    p.resetTransform();
    QFont small(family);
    // The 12-pixel floor applies only when the shorter side is under 200 px, which no entry in the
    // table has. At 300 x 400, unit is 3 and the caption is 18 px.
    small.setPixelSize(std::max(12, static_cast<int>(6 * unit)));
    p.setFont(small);
    p.setPen(spec.garment.darker(140));
    p.drawText(QRectF(0, spec.h - 12 * unit, spec.w, 10 * unit), Qt::AlignCenter,
               QStringLiteral("%1 × %2 %3").arg(spec.w).arg(spec.h).arg(QString::fromLatin1(spec.format)));
    return img;
}

bool saveProductPictures(const QString& dir, const QString& family) {
    int number = 0;
    for (const ProductPicture& spec : kProductPictures) {
        const QString path = dir + "/" + spec.name;
        // Numbering starts at 1 through the pre-increment. The first file that fails ends the
        // loop, leaving earlier files written. QImage::save also fails when no writer for the
        // format, such as WebP, is available.
        if (!productPicture(spec, ++number, family).save(path, spec.format, 80)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    // This is set before the application exists so it runs without a display. The application
    // object is still needed because fonts and text layout rely on it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Only the first directory is required. Missing it exits with status 2; any failed write exits
    // with 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_assets OUTPUT_DIR [ADS_DIR [ICONS_DIR [PRODUCTS_DIR]]]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString family = QStringLiteral("Noto Sans CJK SC");
    // The && chain stops drawing and saving at the first failure. The three button widths and four
    // bands are separate files, each drawn at its own size.
    bool ok = save(logoAt(20), dir, "logo.png") && save(iconUser(), dir, "icon_user.png") &&
              save(iconLock(), dir, "icon_lock.png") && save(iconMail(), dir, "icon_mail.png") &&
              save(entryRow(), dir, "entry_row.png") && save(buttonFrame(230, 32), dir, "button_frame.png") &&
              save(buttonFrame(220, 32), dir, "button_frame_220.png") &&
              save(buttonFrame(200, 30), dir, "button_frame_200.png") && save(backArrow(false), dir, "back.png") &&
              save(backArrow(true), dir, "back_hover.png") && save(noticeStrip(), dir, "notice_strip.png") &&
              save(connecting(family), dir, "connecting.png") &&
              save(banner(400, 120), dir, "banner_400.png") && save(banner(950, 120), dir, "banner_950.png") &&
              save(banner(400, 120, false), dir, "band_400.png") && save(banner(350, 80, false), dir, "band_350.png") &&
              save(logoAt(48), dir, "logo_48.png") && save(buttonFrame(150, 32), dir, "button_frame_150.png");
    // the carousel pictures are served by sample-search, not built into the client
    if (ok && argc > 2) {
        const QString ads = QString::fromLocal8Bit(argv[2]);
        ok = save(adCollect(family), ads, "ad1.png") && save(adCommission(family), ads, "ad2.png") &&
             save(adExport(family), ads, "ad3.png");
    }
    // the desktop icons, installed into the hicolor theme as taoke.png
    if (ok && argc > 3) {
        const QString icons = QString::fromLocal8Bit(argv[3]);
        // qPrintable's pointer refers to a temporary that lives until the end of the full
        // expression, so it stays valid for the whole save call. Once ok is false, the remaining
        // sizes are not drawn.
        for (int size : {16, 32, 48, 64, 128, 256})
            ok = ok && save(appIcon(size), icons, qPrintable(QStringLiteral("taoke_%1.png").arg(size)));
    }
    // the product pictures, served by sample-search
    if (ok && argc > 4) ok = saveProductPictures(QString::fromLocal8Bit(argv[4]), family);
    return ok ? 0 : 1;
}
