/*
 * Scrolls a page's three advertisement pictures sideways as a ticker. The constructor creates the
 * boxes, makes each click open the configured web site, and creates three timers whose ticks call
 * AdScrollTick with 2, 3 or 4. LoadAdPictures lines up the boxes, fetches the pictures on a worker
 * and then starts 时钟2. Each tick moves the row one pixel left. When the last box reaches x 0, the
 * next timer of the cycle 2, 3, 4, 2 takes over.
 */
#include "ui/ad_carousel.h"

#include "net/fetch_url.h"
#include "ui/main_window.h"
#include "ui/page_kit.h"

#include <QPointer>
#include <QUrl>


namespace tk {

namespace {
// Milliseconds per one-pixel step, so a 490-pixel picture takes 24.5 seconds to pass.
constexpr int kCarouselMs = 50;

QImage DecodePicture(const std::string& bytes) {
    QImage image = DecodePng(bytes);
    // If DecodePng gives a null image, QImage guesses the format from the bytes; if that also
    // fails, the box gets a null image.
    if (image.isNull()) image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}
} // namespace

AdCarousel::AdCarousel(MainWindow& window, AppState& app, QWidget* page) : m_window(window), m_app(app) {
    TK_PLACE(图片框_广告1, PictureBox, page, 0, 5, 490, 240);
    TK_PLACE(图片框_广告2, PictureBox, page, 150, 5, 490, 240);
    TK_PLACE(图片框_广告3, PictureBox, page, 300, 5, 490, 240);
    for (PictureBox* ad : {图片框_广告1, 图片框_广告2, 图片框_广告3}) {
        ad->setStretch(true);
        ad->setCursor(Qt::PointingHandCursor);
        // The window is the context object, so this connection ends when the window does.
        QObject::connect(ad, &PictureBox::leftButtonDown, &window,
                         [this] { OpenInBrowser(QUrl(QString::fromStdString(m_app.settings.webSite))); });
    }
    QTimer** timers[] = {&时钟2, &时钟3, &时钟4};
    for (int i = 0; i < 3; ++i) {
        QTimer*& t = *timers[i];
        t = new QTimer(page);
        t->setObjectName(QStringLiteral("时钟%1").arg(i + 2));
        t->setTimerType(Qt::PreciseTimer);
        window.onSignal(t, &QTimer::timeout, [this, i] { AdScrollTick(i + 2); });
    }
}

void AdCarousel::placeAdPictures() {
    图片框_广告1->move(0, 图片框_广告1->y());
    // Places the boxes edge to edge from x 0. With 490-pixel boxes they land at 0, 490 and 980.
    图片框_广告2->move(图片框_广告1->width(), 图片框_广告2->y());
    图片框_广告3->move(图片框_广告1->width() + 图片框_广告2->width(), 图片框_广告3->y());
}

void AdCarousel::LoadAdPictures() {
    // The worker holds copies and a guarded pointer only: the window, and this page with it, may be gone before
    // a picture arrives.
    QPointer<MainWindow> self(&m_window);
    AdCarousel* carousel = this;
    const std::string server = m_app.settings.pictureServer;
    RunOnWorker([self, carousel, server] {
        // carousel is only dereferenced inside callbacks passed to OnGuiThreadIfAlive with self,
        // never on the worker itself.
        page::OnGuiThreadIfAlive(self, [carousel](MainWindow&) { carousel->placeAdPictures(); });
        for (int n = 1; n <= 3; ++n) {
            const std::string body = FetchUrl(server + "/tkimg/" + std::to_string(n) + ".jpg");
            QImage picture = DecodePicture(body);
            page::OnGuiThreadIfAlive(self, [carousel, n, picture](MainWindow&) {
                PictureBox* box = n == 1   ? carousel->图片框_广告1
                                  : n == 2 ? carousel->图片框_广告2
                                           : carousel->图片框_广告3;
                box->setPicture(picture);
            });
        }
        page::OnGuiThreadIfAlive(self, [carousel](MainWindow& window) {
            if (!window.beingDestroyed()) SetTimerPeriod(*carousel->时钟2, kCarouselMs);
        });
    });
}

void AdCarousel::AdScrollTick(int timerNumber) {
    PictureBox *lead, *f1, *f2;
    QTimer *running, *next;
    int overlap = 0;
    switch (timerNumber) {
    case 2: lead = 图片框_广告1, f1 = 图片框_广告2, f2 = 图片框_广告3, running = 时钟2, next = 时钟3; break;
    case 3: lead = 图片框_广告3, f1 = 图片框_广告1, f2 = 图片框_广告2, running = 时钟3, next = 时钟4; break;
    case 4:
        lead = 图片框_广告2, f1 = 图片框_广告3, f2 = 图片框_广告1, running = 时钟4, next = 时钟2;
        // Under 时钟4 each follower overlaps the box before it by one pixel, so 广告1 reaches 0 after
        // 978 ticks instead of 980.
        overlap = 1;
        break;
    default: return;
    }
    lead->move(lead->x() - 1, lead->y());
    // The followers are placed from the lead's position on every tick, not moved on their own.
    // Under 时钟2 the row starts at 0, 490, 980, and 广告3 reaches 0 after 980 ticks.
    f1->move(lead->x() + lead->width() - overlap, f1->y());
    f2->move(f1->x() + f1->width() - overlap, f2->y());
    // Steps are exactly one pixel, so x hits 0 exactly. The running timer's period is then set to
    // 0 and the next timer gets kCarouselMs.
    if (f2->x() == 0) {
        SetTimerPeriod(*running, 0);
        SetTimerPeriod(*next, kCarouselMs);
    }
}

} // namespace tk
