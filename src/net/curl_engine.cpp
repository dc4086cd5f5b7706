/*
 * Sets up the curl machinery every transport shares: a one-time global init, a share handle whose
 * cookie data is guarded by mutexes, and easy handles configured from a CurlProfile. It adds TLS
 * trust that puts a replaceable gateway CA beside the system's store through an SSL-context
 * callback. It also holds the plain callbacks and text helpers that transports pass to libcurl or
 * use on header and cookie lines. The gateway CA text has its own mutex and is copied out at each
 * TLS setup, so a SetGatewayCa call affects later setups.
 */
#include "net/curl_engine.h"

#include "net/net_log.h"

#include "gateway_ca.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

Q_LOGGING_CATEGORY(lcNet, "taoke.net")

namespace tk::net {
namespace {

// Holds one mutex per kind of data libcurl shares; libcurl passes the kind to the lock and unlock
// callbacks, which index this array with it.
std::mutex g_locks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { g_locks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { g_locks[data].unlock(); }

std::mutex g_caLock;
std::string& gatewayCaPem() {
    // Starts as the build's certificate text and is read and replaced only under g_caLock.
    static std::string pem = kBuiltInGatewayCa;
    return pem;
}

// Adds the gateway's own CA to the store the system's certificates are already in.
CURLcode addGatewayCa(CURL*, void* sslContext, void*) {
    // The text is copied under the lock, so a concurrent SetGatewayCa cannot change it while it is
    // parsed. An empty text leaves the system's store as it is.
    const std::string pem = GatewayCa();
    if (pem.empty()) return CURLE_OK;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio || !store) return CURLE_SSL_CACERT_BADFILE;
    int added = 0;
    // Reads each certificate of the PEM text in turn. The store takes its own reference, so each
    // certificate is freed here.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        added += X509_STORE_add_cert(store, cert) == 1 ? 1 : 0;
        X509_free(cert);
    }
    BIO_free(bio);
    ERR_clear_error(); // the end of the PEM text reads as an error
    // The transfer still goes on, with the system's certificates alone.
    if (added == 0) qCWarning(lcNet) << "the gateway's CA certificate could not be read";
    return CURLE_OK;
}

} // namespace

void SetGatewayCa(std::string pem) {
    std::lock_guard lock(g_caLock);
    gatewayCaPem() = std::move(pem);
}

std::string GatewayCa() {
    std::lock_guard lock(g_caLock);
    return gatewayCaPem();
}

void TrustGatewayCa(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // Level 2 requires the certificate's name to match the host, not just a valid chain.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addGatewayCa);
}

void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURLSH* CookieShare() {
    // Deliberately never cleaned up: detached fetch workers may still hold it while the process ends.
    static CURLSH* share = [] {
        EnsureCurl();
        CURLSH* s = curl_share_init();
        // The lock callbacks are set before cookies are shared, so no cookie access runs without a
        // lock.
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        return s;
    }();
    return share;
}

CURL* NewEasy(const CurlProfile& profile) {
    EnsureCurl();
    CURL* e = curl_easy_init();
    if (!e) {
        qCWarning(lcNet) << profile.name << "transfer: curl gave no handle";
        return nullptr;
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (profile.protocols) curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, profile.protocols);
    if (profile.redirectProtocols) curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, profile.redirectProtocols);
    if (profile.http11) curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // An empty proxy string turns off any proxy taken from the environment.
    if (profile.directOnly) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (profile.shareCookies) UseCookieStore(e);
    return e;
}

void UseCookieStore(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SHARE, CookieShare());
    // An empty file name turns the cookie engine on without reading any file.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

size_t AppendBounded(char* data, size_t size, size_t count, void* target) {
    auto* bounded = static_cast<BoundedBody*>(target);
    const size_t n = size * count;
    // The size is checked before appending, so the body never grows past limit. With limit 100, 90
    // bytes held and 20 arriving, the 20 are refused and the body stays at 90. Returning fewer
    // bytes than were handed in makes libcurl end the transfer.
    if (bounded->body->size() + n > bounded->limit) {
        bounded->exceeded = true;
        return 0;
    }
    bounded->body->append(data, n);
    return n;
}

size_t KeepLastHeaderBlock(char* data, size_t size, size_t count, void* target) {
    auto* headers = static_cast<std::string*>(target);
    std::string_view line(data, size * count);
    // A status line opens a new response, so the earlier block is dropped and the size check below
    // applies to each block on its own.
    if (line.substr(0, 5) == "HTTP/") headers->clear();
    if (headers->size() + line.size() > kMaxHeaderBlock) return 0; // libcurl ends the transfer with an error
    headers->append(line);
    return size * count;
}

std::vector<std::string> HeaderLines(std::string_view block) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        // For example, "A\r\nB\r\n\r\n" gives "A", "B" and an empty line. Text after the last LF,
        // if any, becomes a line of its own.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> TabFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    for (size_t tab; (tab = line.find('\t', pos)) != std::string_view::npos; pos = tab + 1)
        fields.emplace_back(line.substr(pos, tab - pos));
    fields.emplace_back(line.substr(pos));
    return fields;
}

int AbandonWhenFlagged(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero answer makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

QString LoggableAddress(std::string_view address) {
    std::string_view rest = address;
    std::string scheme;
    if (size_t at = rest.find("://"); at != std::string_view::npos) {
        scheme = std::string(rest.substr(0, at + 3));
        rest = rest.substr(at + 3);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    const size_t slash = rest.find('/');
    if (size_t at = rest.substr(0, slash).rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    return QString::fromStdString(scheme + std::string(rest));
}

} // namespace tk::net
