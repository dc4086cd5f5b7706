// The product list with pictures, side by side with the same list without them in one run: a frame after a
// page-down over 5,000 rows with cached thumbnails, the resident memory after scrolling 5,000 rows from top to
// bottom with their pictures fetched from sample-search, a 20-page run with pictures shown against its pause
// floor, and the time from a page landing to its first thumbnails on screen.
#include "bench_app.h"
#include "bench_search.h"
#include "collect/collection.h"
#include "collect/picture_store.h"
#include "net/pump.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/picture_actions.h"
#include "ui/picture_loader.h"
#include "ui/product_list.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>

using namespace tk;

namespace {

constexpr int kRows = 5000;

using tk::bench::EnsureApplication;
using tk::bench::SampleSearch;

double ResidentMb() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096 / (1024.0 * 1024.0);
}

std::vector<ProductRecord> Rows(const std::string& host) {
    std::vector<ProductRecord> rows;
    for (int i = 0; i < kRows; ++i) {
        ProductRecord r;
        const long long id = 520000000000LL + i * 7919LL;
        r[ColNumber] = std::to_string(i + 1);
        r[ColTitle] = Gbk("夏季新款纯棉短袖T恤男士宽松潮流") + std::to_string(i);
        r[ColPrice] = std::to_string(10 + i % 300) + ".9";
        r[ColItemId] = std::to_string(id);
        r[ColLink] = "http://item.taobao.com/item.htm?id=" + std::to_string(id);
        r.extras[ExtraPicture] = "http://" + host + "/pictures/" + std::to_string(id) + ".jpg";
        rows.push_back(std::move(r));
    }
    return rows;
}

// A list of the rows in a window of the collector's size, its pictures from the loader, shown or not.
struct ShownList {
    ProductListView view;
    PictureLoader loader;
    ShownList(std::shared_ptr<PictureStore> store, const std::vector<ProductRecord>& rows, bool pictures)
        : loader(std::move(store)) {
        view.resize(685, 502);
        view.setPictureLoader(&loader);
        for (const ProductRecord& r : rows) view.products()->append(r);
        view.setShowPictures(pictures);
        view.show();
    }
};

bool Idle(PictureLoader& loader) { return loader.inFlight() == 0 && loader.queued() == 0; }

void WaitIdle(PictureLoader& loader) {
    tk::WaitPumping(1);
    for (int waited = 0; waited < 20000 && (loader.started() == 0 || !Idle(loader)); waited += 2) tk::WaitPumping(2);
}

// A frame of the list after a page-down, its thumbnails all in the memory cache.
void BM_PageDownFrame(benchmark::State& state) {
    EnsureApplication();
    const bool pictures = state.range(0) != 0;
    static QTemporaryDir dir;
    PictureStoreOptions options;
    options.folder = dir.filePath(QStringLiteral("pictures"));
    auto store = std::make_shared<PictureStore>(options);
    const std::vector<ProductRecord> rows = Rows("pictures.invalid");
    // 120 x 120 JPEGs in the disk cache, decoded once into the memory cache.
    QImage source(120, 120, QImage::Format_RGB32);
    for (const ProductRecord& r : rows) {
        source.fill(QColor::fromHsv(static_cast<int>(std::hash<std::string>{}(r[ColItemId]) % 360), 120, 220));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, "JPEG", 80);
        store->disk().put(r.extras[ExtraPicture], bytes.toStdString());
        if (store->picture(r.extras[ExtraPicture], kThumbnailSize).isNull()) return state.SkipWithError("no thumbnail");
    }
    ShownList list(store, rows, pictures);
    ProductListView& view = list.view;
    tk::WaitPumping(50);
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        else bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view.render(&frame);
    }
    state.counters["fetched"] = list.loader.started(); // nothing: every picture was cached
}
BENCHMARK(BM_PageDownFrame)->ArgName("pictures")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Resident memory added by a list of 5,000 rows scrolled from top to bottom a page at a time, the pictures of
// each page fetched from sample-search before the next: without pictures first, then with them.
void BM_ScrollResidentMemory(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    EnsureApplication();
    const std::vector<ProductRecord> rows = Rows(server.hostPort());
    double plainMb = 0, picturesMb = 0;
    int fetched = 0;
    for (auto _ : state) {
        for (const bool pictures : {false, true}) {
            QTemporaryDir dir;
            PictureStoreOptions options;
            options.folder = dir.filePath(QStringLiteral("pictures"));
            const double before = ResidentMb();
            {
                ShownList list(std::make_shared<PictureStore>(options), rows, pictures);
                PictureLoader& loader = list.loader;
                QScrollBar* bar = list.view.verticalScrollBar();
                while (true) {
                    tk::WaitPumping(1);
                    if (pictures) WaitIdle(loader);
                    if (bar->value() >= bar->maximum()) break;
                    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                }
                (pictures ? picturesMb : plainMb) = ResidentMb() - before;
                if (pictures) fetched = loader.started();
            }
        }
    }
    state.counters["plain_mb"] = plainMb;
    state.counters["pictures_mb"] = picturesMb;
    state.counters["above_plain_mb"] = picturesMb - plainMb;
    state.counters["fetched"] = fetched;
}
BENCHMARK(BM_ScrollResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A 20-page run through the main window against sample-search on loopback, with pictures shown or not, against
// the floor of its pauses (20 x 100 ms + 500 ms).
void BM_RunWithPictures(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    EnsureApplication();
    const bool pictures = state.range(0) != 0;
    AppState app;
    app.settings.searchHost = server.hostPort();
    tk::MainWindow w(app);
    w.show();
    w.showCollector();
    if (w.collector->pictures()->显示图片->isChecked() != pictures) w.collector->pictures()->显示图片->trigger();
    w.collector->编辑框10->setText(QStringLiteral("20"));
    tk::MessageRecorder quiet;
    tk::WaitPumping(500);
    const double floorSeconds = 20 * 0.1 + 0.5;
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        w.collector->StartCollection();
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (w.collector->products()->count() != 1000) state.SkipWithError("the run did not collect 1000 products");
    state.counters["ratio_to_floor_worst"] = worst / floorSeconds;
    state.counters["pictures_fetched"] = w.collector->pictures()->loader()->started();
}
BENCHMARK(BM_RunWithPictures)->ArgName("pictures")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From a page of 50 products landing in an empty list to the thumbnails of the rows in view on screen
// (fetched from sample-search on loopback, decoded, painted). A new store each time: nothing is cached.
void BM_FirstThumbnails(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    EnsureApplication();
    const std::vector<ProductRecord> rows = Rows(server.hostPort());
    ProductListView view;
    view.resize(685, 502);
    view.setShowPictures(true);
    view.show();
    tk::WaitPumping(50);
    size_t at = 0;
    double worst = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        PictureStoreOptions options;
        options.folder = dir.filePath(QStringLiteral("pictures"));
        PictureLoader loader(std::make_shared<PictureStore>(options));
        view.products()->clear();
        view.setPictureLoader(&loader);
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < 50; ++i) view.products()->append(rows[at++ % rows.size()]);
        const int inView = view.rowAt(view.viewport()->height() - 1) + 1;
        auto shown = [&] {
            for (int row = 0; row < inView; ++row)
                if (loader.state(GbkToUtf8(view.products()->extra(row, ExtraPicture)), kThumbnailSize) !=
                    PictureLoader::State::Ready)
                    return false;
            return true;
        };
        while (!shown() && took.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        tk::WaitPumping(20); // the repaint that follows the last picture (its 15 ms pace, then the paint)
        const double seconds = static_cast<double>(took.nsecsElapsed()) * 1e-9;
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        view.setPictureLoader(nullptr);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_FirstThumbnails)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
