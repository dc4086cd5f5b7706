#pragma once
#include <QString>
#include <curl/curl.h>

#include <string>
#include <string_view>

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

inline constexpr CurlProfile kGatewayProfile{"gateway", "http", nullptr, true, true, false};
inline constexpr CurlProfile kPageProfile{"page", nullptr, nullptr, true, true, false};
inline constexpr CurlProfile kDownloadProfile{"download", "http,https,ftp", "http,https,ftp", false, false, false};

// A fresh easy handle with the profile applied and signals off (transfers run on worker threads). nullptr when
// curl cannot make one. The caller owns it.
CURL* NewEasy(const CurlProfile& profile);
// Turns the cookie store on for a handle made by NewEasy.
void UseCookieStore(CURL* easy);

// Write and header callbacks for a std::string target. The header one keeps only the last response's block:
// a redirect, an interim 100 or an authentication round starts a new one.
size_t AppendBody(char* data, size_t size, size_t count, void* target);
size_t KeepLastHeaderBlock(char* data, size_t size, size_t count, void* target);

// An address fit for the log: scheme, host, port and path; credentials and the query are dropped, since a
// query may carry a key or a session value.
QString LoggableAddress(std::string_view address);

} // namespace tk::net
