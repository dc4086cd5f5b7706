// The product library's costs, side by side in one run: a 50-product page written into the library (against
// the 100 ms pause a run makes per page), a 20-page run against sample-search with and without the library
// (against the pauses alone), and over a library of 200,000 products with ten observations each: a search with
// two filters and substring searches of Chinese words to the first screen of rows (with their query plans),
// the file's size per observation, and the 商品库 tab opening to a filled first screen (against an empty library).
// The big library is built once into /tmp/taoke-library-bench and reused while its counts hold.
#include "library/product_library.h"
#include "net/pump.h"
#include "text/encoding.h"
#include "ui/main_window.h"
#include "ui/widgets.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "bench_search.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

using namespace tk;

namespace {

using tk::bench::CountingSink;
using tk::bench::SampleSearch;

constexpr int kProducts = 200000;
constexpr int kRuns = 10;
const char* const kBenchHome = "/tmp/taoke-library-bench";

const char* const kWords[] = {"夏季", "新款", "纯棉", "短袖", "T恤", "男士", "宽松", "潮流", "休闲", "印花", "圆领",
                              "百搭", "韩版", "情侣装", "半袖", "保温杯", "双肩包", "连衣裙", "牛仔裤", "羽绒服"};
const char* const kShops[] = {"旗舰店", "专营店", "优品馆", "生活馆", "工厂店"};

struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
};

// Product i as run r sees it: the same texts every run, a price and sales that move from run to run.
ProductRecord MakeProduct(int i, int run) {
    Lcg rng{static_cast<uint64_t>(i) * 7919 + 17};
    ProductRecord r;
    std::string title;
    for (int k = 0; k < 8; ++k) title += kWords[rng.next() % 20];
    r[ColTitle] = Gbk(title);
    r[ColNick] = Gbk(std::string("青禾") + std::to_string(rng.next() % 5000) + kShops[rng.next() % 5]);
    const int basePrice = 500 + static_cast<int>(rng.next() % 30000); // cents
    const int rate = 100 + static_cast<int>(rng.next() % 4900);      // hundredths of a percent
    const int price = basePrice - (run * 37 + i) % 300;
    r[ColPrice] = ScaledText(price);
    r[ColRate] = ScaledText(rate);
    r[ColCommission] = ScaledText(static_cast<int64_t>(price) * rate / 10000);
    r[ColSales] = std::to_string(rng.next() % 20000 + run * 3);
    r[ColPromotion] = std::to_string(rng.next() % 5000);
    const std::string id = std::to_string(520000000000LL + static_cast<long long>(i) * 97);
    r[ColItemId] = id;
    r[ColLink] = "http://item.taobao.com/item.htm?id=" + id;
    if (i % 3 == 0) {
        r[ColCoupon] = "5";
        r[ColCouponPrice] = CouponPrice(r[ColPrice], "5");
        r[ColCouponLeft] = std::to_string(100 + i % 900);
        r[ColCouponEnd] = "2099-0" + std::to_string(1 + i % 9) + "-28";
    }
    r.extras[ExtraPicture] = "https://img.alicdn.com/bao/" + id + ".jpg";
    return r;
}

std::string BigLibraryPath() { return QDir(kBenchHome).filePath("data/taoke/library.db").toStdString(); }

// The big library, built through the store as runs write it (a transaction per 1,000 products).
ProductLibrary& BigLibrary() {
    static std::unique_ptr<ProductLibrary> library = [] {
        auto lib = std::make_unique<ProductLibrary>(BigLibraryPath());
        if (lib->count({}) == kProducts) return lib;
        lib.reset();
        for (const char* tail : {"", "-wal", "-shm"}) QFile::remove(QString::fromStdString(BigLibraryPath() + tail));
        lib = std::make_unique<ProductLibrary>(BigLibraryPath());
        const int64_t day0 = QDateTime::currentSecsSinceEpoch() - kRuns * 86400;
        for (int run = 0; run < kRuns; ++run) {
            const std::optional<LibraryRun> r = lib->beginRun(SourceWeb, {}, day0 + run * 86400);
            std::vector<ProductRecord> page;
            for (int i = 0; i < kProducts; ++i) {
                page.push_back(MakeProduct(i, run));
                if (page.size() == 1000) {
                    lib->keepPage(*r, page);
                    page.clear();
                }
            }
            std::fprintf(stderr, "built run %d of %d\n", run + 1, kRuns);
        }
        // The first search for words indexes what the runs added; the benchmarks measure the searches after it.
        LibraryFilter words;
        words.words = Gbk("青禾店");
        const auto start = std::chrono::steady_clock::now();
        lib->count(words);
        std::printf("indexing the words of %d products at the first search: %.0f ms\n", kProducts,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        return lib;
    }();
    return *library;
}

// A 50-product page into a library of 5,000 products (as after a few weeks of runs). Arg 0: half of the page
// known with a moved price, half new; 1: all known and unchanged (a daily run of the same keyword); 2: all new.
void BM_KeepPage50(benchmark::State& state) {
    QTemporaryDir dir;
    ProductLibrary lib(QDir(dir.path()).filePath("library.db").toStdString());
    const std::optional<LibraryRun> first = lib.beginRun(SourceWeb, {}, 1'800'000'000);
    for (int i = 0; i < 5000; i += 50) {
        std::vector<ProductRecord> page;
        for (int k = i; k < i + 50; ++k) page.push_back(MakeProduct(k, 0));
        lib.keepPage(*first, page);
    }
    const int kind = static_cast<int>(state.range(0));
    int run = 1, at = 0, fresh = 100000;
    std::optional<LibraryRun> current = lib.beginRun(SourceWeb, {}, 1'800'000'000 + 86400);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ProductRecord> page;
        const int known = kind == 0 ? 25 : kind == 1 ? 50 : 0;
        for (int k = 0; k < known; ++k) page.push_back(MakeProduct((at + k) % 5000, kind == 1 ? 0 : run));
        while (page.size() < 50) page.push_back(MakeProduct(fresh++, run));
        at = (at + known) % 5000;
        if (at < known) current = lib.beginRun(SourceWeb, {}, 1'800'000'000 + ++run * 86400);
        state.ResumeTiming();
        if (!lib.keepPage(*current, page)) state.SkipWithError("the page was not kept");
    }
}
BENCHMARK(BM_KeepPage50)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(400);

// A 20-page run against sample-search; arg 1: its pages kept in a library.
void BM_Run20Pages(benchmark::State& state) {
    auto& server = SampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    const double floorSeconds = 20 * 0.1 + 0.5;
    QTemporaryDir dir;
    auto lib = std::make_shared<ProductLibrary>(QDir(dir.path()).filePath("library.db").toStdString());
    double worst = 0;
    for (auto _ : state) {
        CollectRequest request;
        request.searchHost = server.hostPort();
        request.conditions.lastPage = "20";
        if (state.range(0)) request.keepPage = KeepRunInLibrary(lib, SourceWeb, request.conditions);
        CountingSink sink;
        JsonDocument doc;
        const auto start = std::chrono::steady_clock::now();
        CollectProducts(request, sink, doc);
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (sink.rows != 1000) state.SkipWithError("the run did not collect 1000 products");
    }
    if (state.range(0) && lib->count({}) != 1000) state.SkipWithError("the library did not keep the run");
    state.counters["ratio_to_floor_worst"] = worst / floorSeconds;
}
BENCHMARK(BM_Run20Pages)->ArgName("library")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the tab does for a search: the count and the first chunk of rows.
void FirstScreen(benchmark::State& state, const LibraryFilter& filter, const char* label) {
    ProductLibrary& lib = BigLibrary();
    static std::set<std::string> explained;
    if (explained.insert(label).second) {
        std::printf("EXPLAIN QUERY PLAN, %s:\n", label);
        for (const std::string& line : lib.explainSearch(filter, {})) std::printf("    %s\n", line.c_str());
    }
    // The first screen is what the time measures; the count follows it in the tab and is measured beside it.
    const auto start = std::chrono::steady_clock::now();
    const int64_t matching = lib.count(filter);
    const double countMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    size_t rows = 0;
    for (auto _ : state) rows = lib.search(filter, {}, 500).size();
    state.counters["matching"] = static_cast<double>(matching);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["count_ms"] = countMs;
}

// Two filters: price and rate. Arg 0: many products pass; 1: few do, so the in-order read gives up and the
// price's index leads.
void BM_SearchTwoFilters(benchmark::State& state) {
    LibraryFilter f;
    const bool narrow = state.range(0) == 1;
    f.priceFrom = narrow ? 10 : 50;
    f.priceTo = narrow ? 10.5 : 100;
    f.minRate = 30;
    FirstScreen(state, f, narrow ? "price 10-10.5 and rate >= 30" : "price 50-100 and rate >= 30");
}
BENCHMARK(BM_SearchTwoFilters)->ArgName("narrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SearchChineseWord(benchmark::State& state) {
    LibraryFilter f;
    static const char* const words[] = {"羽绒服", "青禾4321", "连衣", "青禾", "无此"};
    static const char* const labels[] = {"substring 羽绒服 (common)", "substring 青禾4321 (rare: a shop)",
                                         "substring 连衣 (two characters, common)", "substring 青禾 (two characters, every shop)",
                                         "substring 无此 (two characters, in no product: the worst case)"};
    f.words = Gbk(words[state.range(0)]);
    FirstScreen(state, f, labels[state.range(0)]);
}
BENCHMARK(BM_SearchChineseWord)->ArgName("word")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_FileSize(benchmark::State& state) {
    ProductLibrary& lib = BigLibrary();
    for (auto _ : state) benchmark::DoNotOptimize(lib.count({}));
    int64_t bytes = 0;
    for (const char* tail : {"", "-wal"}) bytes += QFileInfo(QString::fromStdString(BigLibraryPath() + tail)).size();
    state.counters["products"] = kProducts;
    state.counters["observations"] = static_cast<double>(kProducts) * kRuns;
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024 * 1024);
    state.counters["bytes_per_observation"] = static_cast<double>(bytes) / (static_cast<double>(kProducts) * kRuns);
}
BENCHMARK(BM_FileSize)->Iterations(1);

// The tab opened on the big library (arg 1) or an empty one (arg 0): showLibrary, then the first paint.
void BM_OpenTab(benchmark::State& state) {
    QTemporaryDir empty;
    if (state.range(0)) BigLibrary();
    qputenv("XDG_DATA_HOME", state.range(0) ? QByteArray(kBenchHome) + "/data" : empty.path().toUtf8());
    AppState app;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<MainWindow>(app);
        w->resize(950, 650);
        w->show();
        WaitPumping(50);
        state.ResumeTiming();
        w->showLibrary();
        w->library->商品库列表框->viewport()->repaint();
        if (state.range(0) && w->library->products()->count() != 500) state.SkipWithError("the first screen is not filled");
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenTab)->ArgName("big")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("taoke"));
    ApplyApplicationLook(qt);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
