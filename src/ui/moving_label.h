#pragma once
// A label that slides over a picture box (the log-in window's notice line, one pixel every 20 ms): its text is
// drawn once into a cached picture, which the box copies as part of its own paint at every step (one repaint
// a step, not two). A label over anything else is left to paint itself.
// (Painting the strip under the label too, so that the toolkit could move the label by copying its pixels,
// left the strip's colour out from under the text on screen: the copies carried pixels not yet painted.)
#include <QRect>

class QLabel;

namespace tk {

// lane: the part of the box (in its coordinates) the text may cover; the whole box when empty.
void PaintAsMovingLabel(QLabel* label, const QRect& lane = {});

} // namespace tk
