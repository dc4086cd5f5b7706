#pragma once
// A label that slides over a picture (the log-in window's notice line, one pixel every 20 ms): its text is
// drawn once into a cached picture and copied from there at every step; the picture below paints itself, and
// when it is a picture box it draws the label's text as part of that paint (one repaint a step, not two).
// (Painting the strip under the label too, so that the toolkit could move the label by copying its pixels,
// left the strip's colour out from under the text on screen: the copies carried pixels not yet painted.)
class QLabel;

namespace tk {

void PaintAsMovingLabel(QLabel* label);

} // namespace tk
