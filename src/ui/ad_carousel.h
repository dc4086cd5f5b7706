#pragma once
#include "app/app_state.h"
#include "ui/widgets.h"

#include <QTimer>

namespace tk {

class MainWindow;

// The three advertisement pictures of the personal centre, scrolled by 时钟2, 时钟3 and 时钟4 in turn.
class AdCarousel {
public:
    AdCarousel(MainWindow& window, AppState& app, QWidget* page);

    // Starts the picture download on a worker of its own; the carousel starts once the three fetches ended.
    void LoadAdPictures();
    // One tick of the carousel timer 时钟2, 时钟3 or 时钟4 (timerNumber 2, 3 or 4).
    void AdScrollTick(int timerNumber);

    PictureBox* 图片框_广告1 = nullptr;
    PictureBox* 图片框_广告2 = nullptr;
    PictureBox* 图片框_广告3 = nullptr;
    QTimer* 时钟2 = nullptr;
    QTimer* 时钟3 = nullptr;
    QTimer* 时钟4 = nullptr;

private:
    void placeAdPictures();

    MainWindow& m_window;
    AppState& m_app;
};

} // namespace tk
