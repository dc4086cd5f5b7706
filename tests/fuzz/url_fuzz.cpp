// URL splitting (UrlHost, UrlPath, UrlPort, SplitFetchUrl, the downloader's check, the search URL's parts) and
// TextBetween. Pieces: an address, then the two markers, then a search host and keyword.
#include "fuzz/fuzz_support.h"
#include "collect/collection.h"
#include "net/curl_engine.h"
#include "net/downloader.h"
#include "net/fetch_url.h"
#include "net/http_fetch.h"
#include "text/gbk_text.h"

namespace {

using tk::fuzz::Check;

// Checks what every splitter must keep for any text: a host never holds '/' or ':', a path always
// starts with '/', and a port stays in 0..65535. IsDownloadableUrl and LoggableAddress are only
// run, not checked. The search URL built below goes through the same checks.
void splitAddress(std::string_view address) {
    const std::string host = tk::UrlHost(address);
    Check(host.find('/') == std::string::npos && host.find(':') == std::string::npos, "host without / or :");
    Check(tk::UrlHost(address, true).find('/') == std::string::npos, "host:port without /");
    const std::string path = tk::UrlPath(address);
    Check(!path.empty() && path[0] == '/', "path starts with /");
    const int port = tk::UrlPort(address);
    Check(port >= 0 && port <= 65535, "port in range");
    const tk::UrlParts parts = tk::SplitFetchUrl(std::string(address));
    Check(!parts.path.empty() && parts.path[0] == '/', "fetch path starts with /");
    tk::IsDownloadableUrl(address);
    tk::net::LoggableAddress(address);
}

// True only for a non-empty host made of lowercase letters, digits, '.' and '-', so
// "shop-1.example" passes and "Shop.example" or "" fails. Only such hosts are checked for being
// read back unchanged from the search URL.
bool plainHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tk::net::EnsureCurl();
    tk::fuzz::Pieces pieces(data, size);
    const std::string_view address = pieces.next(), left = pieces.next(), right = pieces.next();
    const std::string_view searchHost = pieces.next(), keyword = pieces.next();

    splitAddress(address);
    const std::string between = tk::TextBetween(address, left, right);
    // Any empty result passes, since find of an empty string always succeeds.
    Check(address.find(between) != std::string_view::npos, "TextBetween gives a piece of the text");

    tk::SearchConditions conditions;
    conditions.keyword = std::string(keyword);
    // The left marker, cut to 16 bytes, stands in as a sales bound so that odd text reaches the
    // URL's query part as well.
    conditions.minSales = std::string(left.substr(0, 16));
    const std::string url = tk::SearchUrl(searchHost, conditions, 3);
    splitAddress(url);
    // Only when the host is plain and the URL is within kMaxUrlLength must host, path and fetch
    // host come back as built; other inputs only have to hold the split invariants.
    if (plainHost(searchHost) && url.size() <= tk::kMaxUrlLength) {
        Check(tk::UrlHost(url) == std::string(searchHost), "search host read back");
        Check(tk::UrlPath(url).rfind("/items/search.json?q=", 0) == 0, "search path read back");
        Check(tk::SplitFetchUrl(url).host == std::string(searchHost), "fetch host of the search URL");
    }
    return 0;
}
