#pragma once
#include <QString>
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The one curl engine under every transport: the process-wide initialisation, the cookie share handle, and the
// easy handles each transport asks for through a profile. The profiles keep each transport's own rules; what
// they share is set here once.
namespace tk::net {

// curl_global_init, once per process, from whichever thread gets here first.
void EnsureCurl();

// The share handle that holds the platform cookie store. Lives until the process ends.
CURLSH* CookieShare();

struct CurlProfile {
    const char* name = "";                   // for the log: "gateway", "page", "download"
    const char* protocols = nullptr;         // CURLOPT_PROTOCOLS_STR; nullptr = curl's own list
    const char* redirectProtocols = nullptr; // CURLOPT_REDIR_PROTOCOLS_STR; nullptr = curl's own list
    bool http11 = false;                     // speak HTTP/1.1 only
    bool directOnly = false;                 // no proxy from the environment (a caller's proxy is set on top)
    bool shareCookies = false;               // read and write the platform cookie store
};

inline constexpr CurlProfile kGatewayProfile{"gateway", "http,https", nullptr, true, true, false};
inline constexpr CurlProfile kPageProfile{"page", nullptr, nullptr, true, true, false};
inline constexpr CurlProfile kDownloadProfile{"download", "http,https,ftp", "http,https,ftp", false, false, false};

// A fresh easy handle with the profile applied and signals off (transfers run on worker threads). nullptr when
// curl cannot make one. The caller owns it.
CURL* NewEasy(const CurlProfile& profile);
// An owner of such a handle.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;

// Turns the cookie store on for a handle made by NewEasy.
void UseCookieStore(CURL* easy);

// The certificates (PEM) the gateway transport trusts besides the system's store: a maker's private CA. The
// build's own (TAOKE_GATEWAY_CA) until set; empty: the system's store alone. Process-wide.
void SetGatewayCa(std::string pem);
std::string GatewayCa();
// Makes a handle verify its peer against the system's store and GatewayCa().
void TrustGatewayCa(CURL* easy);

// Write and header callbacks. The body one appends to a BoundedBody's text up to its limit: data that would
// take it further is refused, which ends the transfer (CURLE_WRITE_ERROR), and `exceeded` says why. The
// header one, for a std::string target, keeps only the last response's block: a redirect, an interim 100 or
// an authentication round starts a new one. A block that grows past kMaxHeaderBlock fails the transfer.
inline constexpr size_t kMaxHeaderBlock = 64 * 1024;
struct BoundedBody {
    std::string* body = nullptr;
    size_t limit = 0;
    bool exceeded = false;
};
size_t AppendBounded(char* data, size_t size, size_t count, void* target);
size_t KeepLastHeaderBlock(char* data, size_t size, size_t count, void* target);

// A progress callback (CURLOPT_XFERINFOFUNCTION) that ends the transfer once the std::atomic<bool> given as
// CURLOPT_XFERINFODATA is set; with no flag the transfer runs on.
int AbandonWhenFlagged(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

// The lines of an answer's header block, without their line ends: split at every LF byte, a CR before it
// dropped (libcurl takes LF alone as a line end too). Header bytes are no GBK text: a line ending in a byte
// of 0x80 or above must not take the line end, and the next line, with it.
std::vector<std::string> HeaderLines(std::string_view block);

// The tab-separated fields of a cookie-list or cookie-file line, split byte by byte for the same reason; a
// tab at the end gives an empty last field.
std::vector<std::string> TabFields(std::string_view line);

// An address fit for the log: scheme, host, port and path; credentials and the query are dropped, since a
// query may carry a key or a session value.
QString LoggableAddress(std::string_view address);

} // namespace tk::net
