#pragma once
// A label that slides over a picture box (the log-in window's notice line, one pixel every 20 ms): its text is
// drawn once into a cached picture, which the box copies as part of its own paint at every step (one repaint
// a step, not two). A label over anything else is left to paint itself.
// A step sideways scrolls the pixels already in the window over the columns where the strip's picture is
// alike, and paints only the column the text uncovers and the text over the picture's uneven ends: the window
// system then gets a copy and a column instead of the whole strip, and need not be waited for before the next
// paint (it must be while a step repaints what the one before it sent, as over the strip's rounded end).
// (Painting the strip under the label too, so that the toolkit could move the label by copying its pixels,
// left the strip's colour out from under the text on screen: the copies carried pixels not yet painted.)
#include <QRect>

class QLabel;

namespace tk {

// lane: the part of the box (in its coordinates) the text may cover; the whole box when empty.
void PaintAsMovingLabel(QLabel* label, const QRect& lane = {});

} // namespace tk
