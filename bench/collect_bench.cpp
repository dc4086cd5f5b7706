// The collector's costs: the work on one result page once its body is here, and a whole 20-page run against
// sample-search on loopback measured against its floor (the pauses alone).
#include "collect/collection.h"
#include "collect/fetch_url.h"
#include "support/paths.h"
#include "support/server_process.h"

#include <benchmark/benchmark.h>
#include <duktape.h>

#include <chrono>

using namespace tk;

namespace {

tk::test::ServerProcess& sampleSearch() {
    static tk::test::ServerProcess server;
    if (!server.running()) server.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0"});
    return server;
}

struct CountingSink : ProductSink {
    int rows = 0;
    void clear() override { rows = 0; }
    int rowCount() const override { return rows; }
    void addProduct(const ProductRecord&) override { ++rows; }
};

void BM_ResultPage(benchmark::State& state) {
    auto& server = sampleSearch();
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
void BM_EngineFloor(benchmark::State& state) {
    auto& server = sampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    SearchConditions conditions;
    const std::string body = FetchUrl(SearchUrl(server.hostPort(), conditions, 1));
    int products = 0;
    for (auto _ : state) {
        duk_context* ctx = duk_create_heap_default();
        duk_push_lstring(ctx, body.data(), body.size());
        duk_json_decode(ctx, -1);
        duk_get_prop_string(ctx, -1, "data");
        duk_get_prop_string(ctx, -1, "pageList");
        products = static_cast<int>(duk_get_length(ctx, -1));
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
    }
    if (products != 50) state.SkipWithError("the page did not hold 50 products");
    state.counters["products"] = products;
}
BENCHMARK(BM_EngineFloor)->Unit(benchmark::kMillisecond);

void BM_WholeCollection(benchmark::State& state) {
    auto& server = sampleSearch();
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
