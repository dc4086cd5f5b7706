// The gateway's request path through the service object on a scratch database: form parsing, statement
// decoding (key, clock stamp, symbols), recognition and value binding. The first byte says how deep the rest
// goes in: 0 a raw form body, 1 a statement the target scrambles as a client would (with a clock stamp when
// the byte's high bit is set), 2 a symbol text the target only wraps in the key and hex layer.
#include "fuzz/fuzz_support.h"
#include "wire/codec.h"

#include "account_guard.h"
#include "database.h"
#include "gateway_service.h"
#include "http_front.h"
#include "refusal_log.h"

#include <sstream>

namespace {

constexpr std::string_view kKey = "7C0E9A5B3D21F486";
constexpr int64_t kClock = 1700000000;

const std::vector<std::string>& symbols() {
    static const std::vector<std::string> list = tk::SplitSymbolList("q,k,z,b,x,l,p,u,f,j,c");
    return list;
}

// Every answer of a query must come back readable: rows, or the refusal "-1".
void checkAnswer(const std::string& answer, bool clockMode) {
    tk::fuzz::Check(!tk::Unscramble(answer, clockMode).empty(), "a query answer decodes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0] & 3;
    const bool withStamp = data[0] & 0x80;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string error;
    auto db = tk::gateway::Database::open(":memory:", error); // scratch: every input starts from a new file
    if (!db) return 0;
    tk::gateway::AccountGuard guard(*db, tk::gateway::GuardLimits{});
    std::ostringstream refusals;
    tk::gateway::RefusalLog log(refusals);
    tk::gateway::GatewayService service(*db, guard, log, symbols(), [] { return kClock; });
    const std::string address = "203.0.113.7";

    std::string post;
    bool clockMode = false;
    if (mode == 0) {
        const auto c = tk::gateway::FormValue(rest, "C");
        post = tk::gateway::FormValue(rest, "post").value_or("");
        clockMode = post.size() > 16;
        if (c == "1") {
            service.execute(post, address);
            return 0;
        }
    } else if (mode == 1) {
        const std::optional<int64_t> stamp = withStamp ? std::optional<int64_t>(kClock) : std::nullopt;
        post = tk::ScrambleWithKey(tk::SymbolEncode(rest, symbols()), kKey, stamp);
        clockMode = withStamp && !post.empty(); // an empty statement goes out as nothing, without a stamp
    } else {
        post = tk::ScrambleWithKey(rest, kKey, std::nullopt);
    }
    const std::string executed = service.execute(post, address);
    tk::fuzz::Check(executed == "0" || executed == "1", "execute answers 0 or 1");
    const std::string answer = service.query(post, address);
    if (mode != 0) checkAnswer(answer, clockMode);
    return 0;
}
