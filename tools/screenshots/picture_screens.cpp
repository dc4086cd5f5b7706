#include "picture_screens.h"

#include "shots.h"

#include "net/pump.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/picture_actions.h"
#include "ui/product_pictures.h"

#include <QAction>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>

int SavePictureScreens(const QString& dir) {
    int failed = 0;
    // Some pictures missing (无图) and some that never arrive (the placeholder) among the others.
    tk::test::ServerProcess search;
    if (!search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--picture-404", "12",
                                                       "--picture-stall", "10", "--picture-stall-ms", "60000"})) {
        std::fprintf(stderr, "picture shots: sample-search did not start\n");
        return 1;
    }
    tk::AppState app;
    app.settings.searchHost = search.hostPort();
    tk::MessageRecorder quiet;
    auto* w = new tk::MainWindow(app);
    w->show();
    w->showCollector();
    w->collector->编辑框3->setText(QString::fromUtf8("T恤"));
    w->collector->编辑框10->setText("1");
    w->collector->StartCollection();
    auto* list = w->collector->商品列表框;
    if (!w->collector->pictures()->显示图片->isChecked()) w->collector->pictures()->显示图片->trigger();
    // Until everything in view has come, or is stalled for good.
    tk::PictureLoader* loader = list->pictureLoader();
    QElapsedTimer waited;
    waited.start();
    tk::WaitPumping(100);
    while (loader->queued() > 0 && waited.elapsed() < 15000) tk::WaitPumping(50);
    tk::WaitPumping(800);
    failed += tk::shots::Save(*w, dir, "pictures-list.png");

    // The preview of a product with small pictures beside the large one, drawn over the window where it stands.
    tk::ProductRecord shown = list->products()->record(1);
    const std::string id = shown[tk::ColItemId];
    shown[tk::ColNumber] = std::to_string(list->products()->count() + 1);
    shown.extras[tk::ExtraSmallPictures] = "http://" + search.hostPort() + "/pictures/" + id + "_1.jpg http://" +
                                          search.hostPort() + "/pictures/" + id + "_2.jpg http://" +
                                          search.hostPort() + "/pictures/" + id + "_3.jpg";
    list->products()->append(shown);
    list->scrollToTop();
    tk::WaitPumping(100);
    list->setCurrentIndex(list->products()->index(0, tk::ColTitle));
    list->showPreview(list->products()->count() - 1);
    waited.restart();
    while (loader->queued() + loader->inFlight() > 0 && waited.elapsed() < 10000) tk::WaitPumping(50);
    tk::WaitPumping(300);
    // The offscreen screen is smaller than the window: the preview goes where a real screen would put it,
    // right of the row's picture.
    tk::PicturePreview* preview = list->preview();
    const QRect cell = list->visualRect(list->products()->index(list->products()->count() - 1, tk::kPictureColumn));
    const QPoint beside = list->viewport()->mapTo(w, QPoint(cell.right() + 8, 0));
    QImage window = w->grab().toImage();
    {
        QPainter painter(&window);
        painter.drawImage(QPoint(beside.x(), 150), preview->grab().toImage());
    }
    failed += tk::shots::Save(window, dir, "pictures-preview.png");
    list->hidePreview();
    delete w;
    return failed;
}
