// The open platform source's own costs: signing one request in each method, reading one 50-product answer into
// rows, and one page fetched from sample-search's /router/rest on loopback (sign, post, read).
#include "collect/open_api_client.h"
#include "support/paths.h"
#include "support/server_process.h"

#include <benchmark/benchmark.h>

using namespace tk;

namespace {

// Starts sample-search on loopback with port 0 and keeps it in a static for every benchmark in
// this file. If it is not running at a later call, it is started again. Callers check running()
// and skip when the start failed.
tk::test::ServerProcess& sampleSearch() {
    static tk::test::ServerProcess server;
    if (!server.running()) server.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0"});
    return server;
}

// Every benchmark uses these fixed sample credentials. Only the URL changes between them.
OpenApiConfig Config(const std::string& url) {
    OpenApiConfig c;
    c.url = url;
    c.appKey = "10000001";
    c.appSecret = "sample-secret-0001";
    c.adzoneId = "109876";
    return c;
}

void BM_Sign(benchmark::State& state) {
    OpenApiConfig config = Config("http://127.0.0.1/router/rest");
    // Args 0 to 2 are cast directly to SignMethod, so each of the three methods runs in enum
    // order.
    config.signMethod = static_cast<SignMethod>(state.range(0));
    SearchConditions c;
    c.keyword = "T\xD0\xF4"; // "T恤" in GBK
    // The parameters and the time are fixed outside the loop, so every iteration signs the same
    // input.
    const OpenApiParams own = MaterialParams(config, c, 1);
    const auto now = std::chrono::system_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(CommonParams(config, own, now));
    state.SetLabel(SignMethodName(config.signMethod));
}
BENCHMARK(BM_Sign)->Arg(0)->Arg(1)->Arg(2);

void BM_AnswerToRows(benchmark::State& state) {
    auto& server = sampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    OpenApiConfig config = Config("http://" + server.hostPort() + "/router/rest");
    config.simplify = state.range(0) != 0;
    std::string body;
    // Each answer body the source posts for is copied into body. The loop can then parse it again
    // without the network.
    OpenApiSource source(config, SearchConditions{}, [&](const std::string& url, const std::string& form) {
        OpenApiHttpAnswer a = PostOpenApi(url, form);
        body = a.body;
        return a;
    });
    // A single real call fills body. The benchmark skips unless that page holds all 50 items.
    if (source.call(1, 50).items.size() != 50) return state.SkipWithError("no full page");
    for (auto _ : state) {
        const OpenApiAnswer answer = ParseMaterialAnswer(body);
        for (const OpenApiItem& item : answer.items) benchmark::DoNotOptimize(ProductFromItem(item));
    }
    state.SetItemsProcessed(state.iterations() * 50);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetLabel(config.simplify ? "simplify=true" : "simplify=false");
}
BENCHMARK(BM_AnswerToRows)->Arg(1)->Arg(0);

void BM_PageFromSampleSearch(benchmark::State& state) {
    auto& server = sampleSearch();
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    OpenApiSource source(Config("http://" + server.hostPort() + "/router/rest"), SearchConditions{});
    int page = 0;
    // page++ % 20 plus one cycles through pages 1 to 20. The 21st iteration, for example, fetches
    // page 1 again.
    for (auto _ : state) benchmark::DoNotOptimize(source.call(1 + page++ % 20, 50));
    state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_PageFromSampleSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
