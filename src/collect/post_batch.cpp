/*
 * Produces Tpwd codes for a batch of product posts through the open platform, with a process-wide
 * cache of successful results by link. MakePostCodes groups products by promotion link so each
 * link is asked once, and runs up to options.parallel requests on workers. It waits on a shared
 * Exchanges record for a result, a time limit or a stop. A short ban puts its link back at the
 * head of the queue and holds new requests until WaitOutBan returns, while silence, long bans and
 * stops give up the links not yet asked.
 */
#include "collect/post_batch.h"

#include "collect/export.h"
#include "net/pump.h"
#include "text/encoding.h"
#include "text/gbk_text.h"


#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tk {

namespace {
// Guards every access to the cache map; results sit behind unique_ptr so the pointer CachedTpwd
// returns does not move when the map rehashes.
std::mutex g_cacheMutex;
std::unordered_map<std::string, std::unique_ptr<TpwdResult>>& Cache() {
    static std::unordered_map<std::string, std::unique_ptr<TpwdResult>> cache;
    return cache;
}

// How often a link refused by a ban is asked for again.
constexpr int kBanRetries = 2;
// Failed products named in the closing message; the rest are counted.
constexpr size_t kMostNamed = 5;
constexpr size_t kNameChars = 16;
// How often a wait for the exchanges asks whether to stop.
constexpr auto kStopCheck = std::chrono::milliseconds(100);

std::string ShortName(const ProductRecord& p) {
    const std::string name =
        HeadUtf8(GbkToUtf8(p.extras[ExtraShortTitle].empty() ? p[ColTitle] : p.extras[ExtraShortTitle]), kNameChars);
    // Falls back to the item id when both titles give nothing, e.g. "商品 123".
    return name.empty() ? "商品 " + GbkToUtf8(p[ColItemId]) : name;
}

// What the exchanges in flight share with the batch; an exchange given up still writes here when it ends.
struct Exchanges {
    // The worker sets done together with result; a slot the batch has removed means its exchange
    // was given up.
    struct Slot {
        std::string link;
        std::chrono::steady_clock::time_point started;
        bool done = false;
        TpwdResult result;
    };
    std::mutex mutex;
    std::condition_variable ended;
    // Keyed by exchange id, so a late worker whose slot was erased finds nothing to write.
    std::map<int, Slot> running;
};
} // namespace

const TpwdResult* CachedTpwd(const std::string& link) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = Cache().find(link);
    return it == Cache().end() ? nullptr : it->second.get();
}

void KeepTpwd(const std::string& link, const TpwdResult& result) {
    // Only successful results are kept, so a failed link is asked again in the next batch.
    if (!result.ok()) return;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    Cache()[link] = std::make_unique<TpwdResult>(result);
}

void ForgetTpwds() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    Cache().clear();
}

PostBatchResult MakePostCodes(const std::vector<ProductRecord>& products, const PostTemplates& templates,
                              TpwdForm form, const PostBatchOptions& options) {
    PostBatchResult out;
    out.codes.resize(products.size());
    // The products waiting for each link, in the order first met.
    std::map<std::string, std::vector<size_t>> waiting;
    std::deque<std::string> queue;
    for (size_t i = 0; i < products.size(); ++i) {
        // Products whose template has no Tpwd field need no code and are skipped entirely.
        if (!templates.of(products[i]).uses(FieldTpwd)) continue;
        const std::string link = GbkToUtf8(products[i].extras[ExtraPromotionLink]);
        if (link.empty()) {
            ++out.withoutLink;
            continue;
        }
        if (const TpwdResult* kept = CachedTpwd(link)) {
            out.codes[i] = kept->code(form);
            continue;
        }
        auto& products = waiting[link];
        // e.g. products 0 and 2 with link L and product 1 with M queue L and M once each, with L
        // waiting on {0, 2}.
        if (products.empty()) queue.push_back(link);
        products.push_back(i);
    }
    const size_t links = queue.size();
    size_t linksDone = 0, linksSaid = 0;
    std::vector<std::pair<size_t, std::string>> failedAt; // named in the list's order, whenever they failed
    auto fail = [&](const std::string& link, const std::string& why) {
        for (size_t i : waiting[link]) failedAt.emplace_back(i, ShortName(products[i]) + "：" + why);
        ++linksDone;
    };
    auto say = [&](const std::string& line) {
        if (options.progress) options.progress(line);
    };
    auto pause = [&](int ms) {
        if (options.pause) options.pause(ms);
        else WaitPumping(ms);
    };
    auto stopped = [&] { return options.stop && options.stop(); };

    // Each worker closure holds it too, so a worker ending after this function returns still
    // writes into live memory.
    auto shared = std::make_shared<Exchanges>();
    std::map<std::string, int> retries;
    std::optional<OpenApiError> ban; // a ban met: no new exchange until it is waited out
    std::string givenUp;             // why the links not yet asked for are not asked for
    int nextId = 0;
    int inFlight = 0;
    if (links > 0) say("正在生成淘口令 0/" + std::to_string(links));
    while (true) {
        if (givenUp.empty() && stopped()) {
            givenUp = kTpwdStopped;
            out.stopped = true;
        }
        // A ban is waited out only once nothing is in flight, so no answer arrives during the
        // wait.
        if (ban && inFlight == 0) {
            const BanWaited waited = WaitOutBan(
                *ban, {stopped, [&](int left) { say(OpenApiBanNotice(left)); }, pause});
            ban.reset();
            if (waited == BanWaited::Stopped && givenUp.empty()) {
                givenUp = kTpwdStopped;
                out.stopped = true;
            }
        }
        // At least one request runs even when parallel is zero or negative.
        while (givenUp.empty() && !ban && inFlight < std::max(1, options.parallel) && !queue.empty()) {
            const std::string link = queue.front();
            queue.pop_front();
            const int id = nextId++;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->running[id] = {link, std::chrono::steady_clock::now(), false, {}};
            }
            ++inFlight;
            ++out.requests;
            // The request function is copied into the closure, so the worker does not depend on
            // options.
            RunOnWorker([shared, id, link, request = options.request] {
                TpwdResult result = request(link);
                std::lock_guard<std::mutex> lock(shared->mutex);
                // An exchange given up finds its slot gone and leaves its result unread.
                auto slot = shared->running.find(id);
                if (slot == shared->running.end()) return;
                slot->second.result = std::move(result);
                slot->second.done = true;
                shared->ended.notify_all();
            });
        }
        // Ends when nothing is in flight and either every link has started or the rest are given
        // up; any links left in the queue are failed after the loop.
        if (inFlight == 0 && (queue.empty() || !givenUp.empty())) break;

        // Wait for an exchange to end, for the oldest one's time to run out, or for a stop (asked every
        // kStopCheck), which gives up the exchanges in flight.
        std::vector<std::pair<std::string, TpwdResult>> ended;
        std::vector<std::string> overdue, cut;
        const bool stopNow = stopped();
        {
            std::unique_lock<std::mutex> lock(shared->mutex);
            auto oldest = std::chrono::steady_clock::now();
            for (const auto& [id, slot] : shared->running) oldest = std::min(oldest, slot.started);
            // e.g. with answerWait of 5 s and the oldest exchange started 4.95 s ago, the wait
            // lasts 50 ms and that exchange is then overdue; otherwise kStopCheck caps the wait.
            const auto until = std::min(oldest + options.answerWait, std::chrono::steady_clock::now() + kStopCheck);
            // On a stop there is no wait, and every unfinished slot is cut at once.
            if (!stopNow)
                shared->ended.wait_until(lock, until, [&] {
                    for (const auto& [id, slot] : shared->running)
                        if (slot.done) return true;
                    return false;
                });
            const auto now = std::chrono::steady_clock::now();
            for (auto it = shared->running.begin(); it != shared->running.end();) {
                // A slot sorted as ended, cut or overdue leaves the map; any other slot stays for
                // the next round.
                if (it->second.done) ended.emplace_back(it->second.link, std::move(it->second.result));
                else if (stopNow) cut.push_back(it->second.link);
                else if (now - it->second.started >= options.answerWait) overdue.push_back(it->second.link);
                else {
                    ++it;
                    continue;
                }
                it = shared->running.erase(it);
            }
        }
        for (auto& [link, result] : ended) {
            --inFlight;
            if (result.ok()) {
                KeepTpwd(link, result);
                for (size_t i : waiting[link]) out.codes[i] = result.code(form);
                ++linksDone;
            } else if (result.error && BanSeconds(*result.error).value_or(kMostBanWaited + 1) <= kMostBanWaited &&
                       retries[link]++ < kBanRetries) {
                // Reached for an error whose ban is at most kMostBanWaited seconds, while the link
                // has had fewer than kBanRetries retries. value_or makes a missing length count as
                // over the limit, and a link's third such ban fails it.
                ban = result.error;
                // The link goes to the front so it is the first asked after the wait.
                queue.push_front(link);
            } else {
                // Silence, or a ban too long to wait for: the links not yet asked would fare no better.
                const bool banned = result.error && result.error->code == 7;
                // Only the first reason for giving up is kept.
                if (givenUp.empty() && result.noAnswer) givenUp = kTpwdGivenUp;
                if (givenUp.empty() && banned) givenUp = result.failure;
                fail(link, result.failure);
            }
        }
        for (const std::string& link : cut) {
            --inFlight;
            fail(link, kTpwdStopped);
            givenUp = kTpwdStopped;
            out.stopped = true;
        }
        for (const std::string& link : overdue) {
            --inFlight;
            // The count is rounded up to whole seconds: 2500 gives 3.
            const auto seconds = (options.answerWait.count() + 999) / 1000;
            fail(link, "开放平台在 " + std::to_string(seconds) + " 秒内没有回答");
            if (givenUp.empty()) givenUp = kTpwdGivenUp;
        }
        // Progress is said only when some link finished in this round.
        if (linksDone != linksSaid) say("正在生成淘口令 " + std::to_string(linksSaid = linksDone) + "/" + std::to_string(links));
    }
    for (const std::string& link : queue) fail(link, givenUp.empty() ? kTpwdGivenUp : givenUp);
    // Pairs sort by product index, so failures read in list order whatever order they happened in.
    std::sort(failedAt.begin(), failedAt.end());
    // Counts products, not links: one failed link shared by three products counts three.
    out.failed = static_cast<int>(failedAt.size());
    for (auto& [at, text] : failedAt) out.failures.push_back(std::move(text));
    return out;
}

std::string PostBatchMessage(const PostBatchResult& result, size_t posts, const char* done) {
    std::string text = std::to_string(posts) + " 条文案" + done;
    if (result.failed > 0) {
        text += "，" + std::to_string(result.failed) + " 条淘口令生成失败：";
        // e.g. eight failures name the first five and end with "……等 3 条".
        for (size_t i = 0; i < result.failures.size() && i < kMostNamed; ++i) text += "\n" + result.failures[i];
        if (result.failures.size() > kMostNamed)
            text += "\n……等 " + std::to_string(result.failures.size() - kMostNamed) + " 条";
    }
    if (result.withoutLink > 0)
        text += "\n" + std::to_string(result.withoutLink) + " 个商品没有推广链接（网页搜索采集），文案中没有淘口令";
    if (result.stopped) text += "\n生成淘口令已停止";
    return text;
}

std::optional<std::string> WritePostsFile(const std::string& path, const std::string& posts) {
    // A trailing newline is added unless the text is empty or already ends with one.
    const std::string text = posts.empty() || posts.back() == '\n' ? posts : posts + "\n";
    QString why;
    // why carries the writer's reason into the returned message; nullopt means the file was
    // written.
    if (!WriteWholeFile(QString::fromStdString(path), text, &why))
        return "无法写入文件 " + path + "：" + why.toStdString();
    return std::nullopt;
}

} // namespace tk
