// The transports' header and cookie handling: a raw answer header block, as libcurl hands it over line by line,
// to the header text and the cookies each transport returns, and into the cookie store and out again.
#include "fuzz/fuzz_support.h"
#include "net/cookie_file.h"
#include "net/cookie_store.h"
#include "net/curl_engine.h"
#include "net/fetch_url.h"
#include "net/http_fetch.h"


namespace {

// The header callback fed the way libcurl feeds it: one line at a time, each with its line end.
std::string collectBlock(std::string_view raw) {
    std::string block;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        end = end == std::string_view::npos ? raw.size() : end + 1;
        std::string line(raw.substr(pos, end - pos));
        if (tk::net::KeepLastHeaderBlock(line.data(), 1, line.size(), &block) != line.size()) return {};
        pos = end;
    }
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tk::fuzz::Check;
    tk::net::EnsureCurl();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string block = collectBlock(raw);
    Check(block.size() <= tk::net::kMaxHeaderBlock, "header block within its limit");

    const std::string gatewayCookies = tk::ReturnedCookies(block);
    Check(gatewayCookies.find_first_of("\r\n") == std::string::npos, "gateway cookies are one line");
    Check(tk::CookiesFromHeaders(block).find_first_of("\r\n") == std::string::npos, "page cookies are one line");
    tk::FetchUserAgent(block);
    tk::FetchHeaderBlock(block, "http://127.0.0.1:8090/items/search.json", std::string(raw.substr(0, 64)));

    const std::string host = "shop.example.com";
    tk::StoreReturnedCookies(block, host);
    const std::string stored = tk::StoredCookies(host, "/");
    Check(stored.find('\t') == std::string::npos && stored.find('\n') == std::string::npos,
          "stored cookies come back without field separators");
    tk::StoreCookies();
    tk::ClearCookieStore();

    // The same bytes as a cookie file: what is read formats back to a file that reads the same.
    const auto records = tk::ParseCookieFile(raw);
    // (A CR before the line end is dropped on reading, so a text with CRs may lose one of a value's.)
    if (raw.find('\r') == std::string_view::npos)
        Check(tk::ParseCookieFile(tk::FormatCookieFile(records)) == records, "a cookie file reads back the same");
    return 0;
}
