// Promotion texts: 1,000 products with their 淘口令 already made, filled and put on the clipboard; and a batch
// of 100 products whose codes are all made against sample-search's /router/rest on loopback (wall time, and the
// exchanges per second the batch keeps, a few at a time).
#include "collect/open_api_client.h"
#include "collect/post_batch.h"
#include "support/paths.h"
#include "support/server_process.h"
#include "text/encoding.h"

#include <QApplication>
#include <QClipboard>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

using namespace tk;

namespace {

void EnsureApplication() {
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

std::vector<ProductRecord> Products(int n) {
    std::vector<ProductRecord> rows;
    for (int i = 0; i < n; ++i) {
        ProductRecord p;
        p[ColTitle] = Gbk("夏季新款纯棉短袖T恤男士宽松潮流百搭半袖 " + std::to_string(i));
        p[ColPrice] = "59.9";
        p[ColRate] = "20";
        p[ColCommission] = "11.98";
        p[ColSales] = "1520";
        p[ColNick] = Gbk("青禾旗舰店");
        p[ColItemId] = std::to_string(600000000000 + i);
        if (i % 3 == 0) {
            p[ColCoupon] = "10";
            p[ColCouponPrice] = "49.90";
        }
        p.extras[ExtraShortTitle] = Gbk("纯棉短袖T恤");
        p.extras[ExtraPromotionLink] = "https://s.click.taobao.com/t?e=" + std::to_string(i);
        p.extras[ExtraPicture] = "https://img.alicdn.com/bao/" + std::to_string(i) + ".jpg";
        rows.push_back(p);
    }
    return rows;
}

// The bound: 1,000 texts filled and on the clipboard in under 50 ms.
void BM_Fill1000ToClipboard(benchmark::State& state) {
    EnsureApplication();
    const std::vector<ProductRecord> rows = Products(1000);
    std::vector<std::string> codes;
    for (int i = 0; i < 1000; ++i) codes.push_back("￥AbC" + std::to_string(1000000 + i) + "￥");
    PostTemplates templates;
    ReadPostTemplates(DefaultPostSettings(), templates);
    for (auto _ : state) {
        const std::string posts = JoinPosts(templates, rows, codes);
        QApplication::clipboard()->setText(QString::fromStdString(posts));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Fill1000ToClipboard)->Unit(benchmark::kMillisecond);

// sample-search unlimited (0), or banning for a second after every `limit` calls.
tk::test::ServerProcess& sampleSearch(int limit) {
    static std::map<int, tk::test::ServerProcess> servers;
    tk::test::ServerProcess& server = servers[limit];
    QStringList flags = {"--listen", "127.0.0.1:0"};
    if (limit > 0) flags << "--api-limit-after" << QString::number(limit) << "--api-ban-seconds" << "1";
    if (!server.running()) server.start(tk::test::sampleSearchBinary(), flags);
    return server;
}

// 100 products, each code made anew (the kept ones forgotten before every round), range(0) exchanges at a
// time, against a platform that bans for a second after every range(1) calls (0: never).
void BM_Batch100AgainstSampleSearch(benchmark::State& state) {
    auto& server = sampleSearch(static_cast<int>(state.range(1)));
    if (!server.running()) return state.SkipWithError("sample-search did not start");
    OpenApiConfig config;
    config.url = "http://" + server.hostPort() + "/router/rest";
    config.appKey = "10000001";
    config.appSecret = "sample-secret-0001";
    config.adzoneId = "109876";
    OpenApiSource source(config, SearchConditions{});
    std::vector<ProductRecord> rows;
    for (int page = 1; page <= 2; ++page)
        for (const OpenApiItem& item : source.call(page, 50).items) rows.push_back(ProductFromItem(item));
    if (rows.size() != 100) return state.SkipWithError("no 100 products");
    PostTemplates templates;
    ReadPostTemplates(DefaultPostSettings(), templates);
    PostBatchOptions options;
    options.parallel = static_cast<int>(state.range(0));
    options.request = [config](const std::string& link) { return RequestTpwd(config, link); };
    int requests = 0, failed = 0;
    double seconds = 0;
    for (auto _ : state) {
        ForgetTpwds();
        const auto start = std::chrono::steady_clock::now();
        const PostBatchResult r = MakePostCodes(rows, templates, TpwdForm::Simple, options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requests += r.requests;
        failed += r.failed;
    }
    state.counters["requests_per_s"] = requests / seconds;
    state.counters["failed"] = failed;
    state.SetLabel("parallel=" + std::to_string(options.parallel) +
                   (state.range(1) > 0 ? ", ban after " + std::to_string(state.range(1)) + " calls" : ""));
}
BENCHMARK(BM_Batch100AgainstSampleSearch)->Args({1, 0})->Args({3, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Batch100AgainstSampleSearch)->Args({3, 40})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
