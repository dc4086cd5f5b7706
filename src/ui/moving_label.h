#pragma once
// A label that slides over a picture (the log-in window's notice line, one pixel every 20 ms) painted at the
// cost of the pixels that change: the label hides what is under it by painting that part of the picture
// itself, so the toolkit moves it by copying pixels, and its text is drawn once into a cached picture.
class QLabel;

namespace tk {

class PictureBox;

void PaintAsMovingLabel(QLabel* label, PictureBox* background);

} // namespace tk
