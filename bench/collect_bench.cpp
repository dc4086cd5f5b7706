// The collector's costs, side by side in one run: the engine's floor for one result page, the client's work on
// that page once its body is here, the whole window's CPU per page of a run, a 20-page run against sample-search
// on loopback measured against its floor (the pauses alone), and the CPU the windows use when nothing runs.
#include "bench_app.h"
#include "collect/collection.h"
#include "net/fetch_url.h"
#include "net/pump.h"
#include "text/encoding.h"
#include "ui/login_window.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "bench_search.h"

#include <benchmark/benchmark.h>
#include <duktape.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <thread>

using namespace tk;

namespace {

using tk::bench::CountingSink;
using tk::bench::SampleSearch;

void BM_ResultPage(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    SearchConditions conditions;
    const std::string body = FetchUrl(SearchUrl(server.hostPort(), conditions, 1));
    JsonDocument doc;
    int products = 0;
    for (auto _ : state) {
        products = 0;
        ReadResultPage(body, doc, [&](ProductRecord& row) {
            benchmark::DoNotOptimize(row);
            ++products;
        });
    }
    if (products != 50) state.SkipWithError("the page did not hold 50 products");
    state.counters["products"] = products;
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ResultPage)->Unit(benchmark::kMillisecond);

// The engine's own floor for the same page: a fresh heap, the JSON decoded, the nine members of every product
// read straight through the C API. The page read above is measured against it.
int EngineFloorRead(const std::string& body) {
    duk_context* ctx = duk_create_heap_default();
    duk_push_lstring(ctx, body.data(), body.size());
    duk_json_decode(ctx, -1);
    duk_get_prop_string(ctx, -1, "data");
    duk_get_prop_string(ctx, -1, "pageList");
    const int products = static_cast<int>(duk_get_length(ctx, -1));
    for (int k = 0; k < products; ++k) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(k));
        for (int col = ColTitle; col <= ColLink; ++col) {
            duk_get_prop_string(ctx, -1, kProductColumns[static_cast<size_t>(col)].member);
            if (duk_is_number(ctx, -1)) benchmark::DoNotOptimize(duk_get_number(ctx, -1));
            else benchmark::DoNotOptimize(duk_safe_to_string(ctx, -1));
            duk_pop(ctx);
        }
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
    return products;
}

void BM_EngineFloor(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    SearchConditions conditions;
    const std::string body = FetchUrl(SearchUrl(server.hostPort(), conditions, 1));
    int products = 0;
    for (auto _ : state) products = EngineFloorRead(body);
    if (products != 50) state.SkipWithError("the page did not hold 50 products");
    state.counters["products"] = products;
}
BENCHMARK(BM_EngineFloor)->Unit(benchmark::kMillisecond);

// The same floor and the page read as a run meets them: after a pause of 100 ms, as between the pages of a
// run. An idle core loses what its caches held (on a shared machine more so), and every page starts there.
// CPU time of the reading thread.
template <class Read> void AfterPause(benchmark::State& state, Read read) {
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        read();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        state.SetIterationTime(static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9);
    }
}

void BM_EngineFloorAfterPause(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    const std::string body = FetchUrl(SearchUrl(server.hostPort(), SearchConditions{}, 1));
    AfterPause(state, [&] { benchmark::DoNotOptimize(EngineFloorRead(body)); });
}
BENCHMARK(BM_EngineFloorAfterPause)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

void BM_ResultPageAfterPause(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    const std::string body = FetchUrl(SearchUrl(server.hostPort(), SearchConditions{}, 1));
    JsonDocument doc;
    AfterPause(state, [&] { ReadResultPage(body, doc, [](ProductRecord& row) { benchmark::DoNotOptimize(row); }); });
}
BENCHMARK(BM_ResultPageAfterPause)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using tk::bench::EnsureApplication;

// The whole client on the GUI thread: a run of pages through the main window (list, progress line, events
// between rows), its process CPU divided by the pages. The pauses cost no CPU.
void BM_ClientCpuPerPage(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    EnsureApplication();
    AppState app;
    app.settings.searchHost = server.hostPort();
    tk::MainWindow w(app);
    w.show();
    w.showCollector();
    w.collector->编辑框10->setText(QStringLiteral("20"));
    tk::MessageRecorder quiet;
    tk::WaitPumping(500); // the window's first paint and its pictures belong to no run
    double cpuPerPage = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        w.collector->StartCollection();
        cpuPerPage = (ProcessCpuSeconds() - start) / 20;
        state.SetIterationTime(cpuPerPage);
    }
    if (w.collector->products()->count() != 1000) state.SkipWithError("the run did not collect 1000 products");
    state.counters["cpu_ms_per_page"] = cpuPerPage * 1000;
}
BENCHMARK(BM_ClientCpuPerPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// A window left alone for two seconds: the share of one core it takes to keep its timers and repaints going.
template <class Setup> double IdleCpuPercent(Setup setup) {
    EnsureApplication();
    auto keep = setup();
    tk::WaitPumping(500); // first paints and the pictures out of the way
    const double start = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    tk::WaitPumping(2000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return (ProcessCpuSeconds() - start) / wall * 100;
}

void BM_IdleLogInWindow(benchmark::State& state) {
    AppState app;
    app.noticeText = tk::Gbk("欢迎使用青禾淘客，新版本已上线，采集更快更稳定，赶快体验吧！");
    double percent = 0;
    for (auto _ : state) {
        percent = IdleCpuPercent([&] {
            auto w = std::make_unique<tk::LoginWindow>(app);
            w->resize(400, 350);
            w->show();
            w->startNoticeLine();
            for (auto step = state.range(0); step > 0; --step) w->marqueeTick();
            return w;
        });
        state.SetIterationTime(2);
    }
    state.counters["cpu_percent"] = percent;
}
// steps: where the notice line stands when the two seconds begin. 0: it enters from the right (its 480 pixels
// pass over the strip's rounded end all the time); 540: all of it inside the strip, moving left.
BENCHMARK(BM_IdleLogInWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->ArgName("steps")->Arg(0)->Arg(540);

// A bare window with a timer at the notice line's pace; at every tick it does what tick asks of it.
template <class Tick> void IdleWindowAtNoticePace(benchmark::State& state, Tick tick) {
    double percent = 0;
    for (auto _ : state) {
        percent = IdleCpuPercent([&] {
            auto w = std::make_unique<QWidget>();
            w->resize(400, 350);
            w->show();
            auto* timer = new QTimer(w.get());
            QObject::connect(timer, &QTimer::timeout, [at = w.get(), tick] { tick(*at); });
            timer->start(20);
            return w;
        });
        state.SetIterationTime(2);
    }
    state.counters["cpu_percent"] = percent;
}

// What waking every 20 ms costs by itself on this machine: the timer does nothing. The log-in window's figure
// above is read against it.
void BM_IdleTimerFloor(benchmark::State& state) {
    IdleWindowAtNoticePace(state, [](QWidget&) {});
}
BENCHMARK(BM_IdleTimerFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The least a window can do on screen at that pace: one column of 24 pixels repainted at every tick (the
// toolkit's repaint, the flush and the window system's round trip, with almost nothing to paint). What the log-in
// window spends above this is the notice line's own painting.
void BM_IdleRepaintFloor(benchmark::State& state) {
    IdleWindowAtNoticePace(state, [](QWidget& w) { w.update(200, 130, 1, 24); });
}
BENCHMARK(BM_IdleRepaintFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_IdleMainWindow(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    AppState app;
    app.settings.pictureServer = "http://" + server.hostPort();
    double percent = 0;
    for (auto _ : state) {
        percent = IdleCpuPercent([&] {
            auto w = std::make_unique<tk::MainWindow>(app);
            w->resize(950, 650);
            w->show();
            w->carousel->LoadAdPictures();
            for (int i = 0; i < 50 && !w->carousel->时钟2->isActive(); ++i) tk::WaitPumping(20);
            return w;
        });
        state.SetIterationTime(2);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleMainWindow)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

void BM_WholeCollection(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    const double floorSeconds = 20 * 0.1 + 0.5;
    double worst = 0;
    for (auto _ : state) {
        CollectRequest request;
        request.searchHost = server.hostPort();
        request.conditions.lastPage = "20";
        CountingSink sink;
        JsonDocument doc;
        auto start = std::chrono::steady_clock::now();
        CollectProducts(request, sink, doc);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        if (sink.rows != 1000) state.SkipWithError("the run did not collect 1000 products");
    }
    state.counters["ratio_to_floor_worst"] = worst / floorSeconds;
}
BENCHMARK(BM_WholeCollection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
