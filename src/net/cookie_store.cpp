/*
 * Reads and writes single cookies in the process-wide curl cookie share by briefly making an easy
 * handle attached to it. StoreCookie builds one Netscape cookie-file line and hands it to
 * libcurl's cookie list. StoredCookies asks libcurl for the whole list and picks the entries for
 * one host and path. Every call makes and frees its own handle, so nothing is held between calls.
 */
#include "net/cookie_store.h"

#include "net/curl_engine.h"

#include "text/gbk_text.h"

#include <mutex>

namespace tk {
namespace {

// A handle bound to the store, for reading and writing cookies without a transfer.
struct StoreHandle {
    CURL* curl;
    StoreHandle() : curl(net::NewEasy(net::CurlProfile{"cookie store"})) { net::UseCookieStore(curl); }
    ~StoreHandle() { curl_easy_cleanup(curl); }
};

// Drops tabs and line ends, which would otherwise split a field or start a new line of the cookie
// line: "a\tb" becomes "ab".
std::string stripControl(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\r' && c != '\n') out.push_back(c);
    return out;
}

} // namespace

CURLSH* PlatformCookieShare() { return net::CookieShare(); }

void StoreCookie(std::string_view host, std::string_view name, std::string_view value) {
    std::string cookieName(TrimBlanks(name));
    if (host.empty() || cookieName.empty()) return;
    std::string_view rest = value;
    size_t semi = rest.find(';');
    std::string cookieValue(TrimBlanks(rest.substr(0, semi)));
    std::string path = "/";
    while (semi != std::string_view::npos) {
        rest = rest.substr(semi + 1);
        semi = rest.find(';');
        std::string_view attr = TrimBlanks(rest.substr(0, semi));
        // Only the attribute key is lowercased and the path keeps its case. With several path=
        // attributes the last one wins: "abc; Path=/x" gives value "abc" and path "/x".
        if (attr.size() > 5 && AsciiLower(attr.substr(0, 5)) == "path=") path = std::string(attr.substr(5));
    }
    // Netscape cookie-file line: domain, include subdomains, path, secure, expiry (0 = session), name, value.
    std::string line = stripControl(AsciiLower(host)) + "\tFALSE\t" + stripControl(path) + "\tFALSE\t0\t" +
                       stripControl(cookieName) + "\t" + stripControl(cookieValue);
    StoreHandle h;
    // CURLOPT_COOKIELIST with a cookie-file line adds the cookie to this handle's cookie engine.
    // Because the handle is attached to the share, that engine is the store itself. The handle is
    // freed when this scope ends.
    curl_easy_setopt(h.curl, CURLOPT_COOKIELIST, line.c_str());
}

std::string StoredCookies(std::string_view host, std::string_view path) {
    StoreHandle h;
    struct curl_slist* list = nullptr;
    curl_easy_getinfo(h.curl, CURLINFO_COOKIELIST, &list);
    std::string out;
    const std::string wantHost = AsciiLower(host);
    for (auto* item = list; item; item = item->next) {
        std::vector<std::string> f = SplitText(item->data, "\t");
        if (f.size() == 6) f.emplace_back(); // an empty value leaves no last field
        if (f.size() < 7) continue;
        std::string domain = f[0];
        // Strips the 10-character marker that libcurl puts before the domain of an HttpOnly
        // cookie.
        if (domain.rfind("#HttpOnly_", 0) == 0) domain.erase(0, 10);
        // The host must match exactly, after lowercasing both sides.
        if (AsciiLower(domain) != wantHost) continue;
        // The cookie's path must be a prefix of the request path: a cookie for "/a" matches a
        // request to "/a/b".
        if (std::string_view(path).substr(0, f[2].size()) != f[2]) continue;
        if (!out.empty()) out += "; ";
        out += f[5] + "=" + f[6];
    }
    curl_slist_free_all(list);
    return out;
}

} // namespace tk
