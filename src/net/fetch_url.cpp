/*
 * Sends one page request through libcurl and returns its body. SplitFetchUrl cuts the address into
 * scheme, host, port and path; FetchUserAgent and FetchHeaderBlock turn the caller's header lines
 * into an agent string and a header block with defaults added; FetchUrl joins these into a
 * request, performs it and hands back the body, and optionally the header block, the raw headers
 * and the cookies they set. FetchUrlAbandonable sets a thread-local flag that FetchUrl reads to
 * let the fetch be stopped part-way. With no cookie text, the shared cookie store supplies and
 * receives cookies.
 */
#include "net/fetch_url.h"

#include "net/cookie_file.h"
#include "net/curl_engine.h"
#include "net/http_fetch.h"
#include "net/net_log.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace tk {
namespace {

// Raw headers of this many bytes or more are not handed back, so the caller then also gets no
// cookies.
constexpr size_t kHeaderBufferSize = 5000;

// ASCII spaces and GBK full-width spaces off both ends; tabs stay.
std::string trimSpaces(std::string_view text) {
    size_t begin = 0, end = text.size();
    // Each pass strips one ASCII space or one two-byte full-width space; the size check keeps
    // substr inside the text. Example: "  ab  " gives "ab".
    while (begin < end) {
        if (text[begin] == ' ') ++begin;
        else if (end - begin >= 2 && text.substr(begin, 2) == "\xA1\xA1") begin += 2;
        else break;
    }
    // The loop stops at begin, so an all-space text becomes empty.
    while (end > begin) {
        if (text[end - 1] == ' ') --end;
        else if (end - begin >= 2 && text.substr(end - 2, 2) == "\xA1\xA1") end -= 2;
        else break;
    }
    return std::string(text.substr(begin, end - begin));
}

// A request target may not hold blanks, controls, raw 8-bit bytes or "#"; such bytes travel percent-encoded so
// that a box text typed with a space or a "#" still makes a well-formed request that carries every byte.
std::string wireTarget(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    // Each listed byte becomes "%" and two uppercase hex digits, high nibble first: a space gives
    // "%20" and "#" gives "%23". "%" is not listed, so escapes already in the path pass through
    // unchanged.
    for (unsigned char c : path) {
        // "#" too: left as it is, the rest of the target would be taken as a fragment and never sent.
        if (c <= 0x20 || c >= 0x7F || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Lets unique_ptr free the whole header list with curl_slist_free_all.
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

} // namespace

UrlParts SplitFetchUrl(const std::string& url) {
    UrlParts parts;
    parts.path = "/";
    if (url.size() > kMaxUrlLength) return parts; // no host: nothing is sent
    parts.secure = StartsWithNoCase(url, "https://");
    std::string lower = AsciiLower(url);
    // The trailing slash gives find('/') an end for a host with no path, as in "a.com".
    if (lower.empty() || lower.back() != '/') lower += '/';
    std::string marker = "http://";
    if (lower.rfind("https://", 0) == 0) marker = "https://";
    else if (lower.find("http://") == std::string::npos) lower = "http://" + lower;
    size_t start = lower.find(marker) + marker.size();
    size_t slash = lower.find('/', start);
    std::string hostPort = lower.substr(start, slash - start);
    parts.host = hostPort.substr(0, hostPort.find(':'));
    size_t colon = hostPort.rfind(':');
    if (colon != std::string::npos) parts.port = static_cast<int>(TextToInt64(hostPort.substr(colon + 1)));
    else parts.port = lower.rfind("https", 0) == 0 ? 443 : 80;

    // Look for the host past the scheme that was read, so that a host such as "tt" or "http" is not found
    // inside "http://" itself.
    const std::string lowerUrl = AsciiLower(url);
    size_t scheme = lowerUrl.rfind(marker, 0) == 0 ? 0 : lowerUrl.find(marker);
    size_t at = FindText(url, parts.host, scheme == std::string::npos ? 0 : scheme + marker.size(), true);
    // When the host cannot be found after the scheme, the path falls back to "/".
    size_t pathStart = at == std::string::npos ? std::string::npos : url.find('/', at + parts.host.size());
    parts.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    return parts;
}

std::string FetchUserAgent(const std::string& headerLines) {
    if (!ContainsText(headerLines, "User-Agent:", true)) return kDefaultUserAgent;
    std::string withEnd = headerLines + "\r\n";
    std::string agent;
    size_t at = withEnd.find("User-Agent:");
    if (at != std::string::npos) {
        // 11 is the length of "User-Agent:"; the appended CRLF gives a last line an end to search
        // for.
        size_t from = at + 11;
        agent = trimSpaces(std::string_view(withEnd).substr(from, withEnd.find("\r\n", from) - from));
    }
    // If the exact-case search found nothing or only an empty value, the agent becomes the trimmed
    // text after the block's first colon.
    if (agent.empty()) {
        size_t colon = headerLines.find(':');
        agent = trimSpaces(std::string_view(headerLines).substr(colon + 1));
    }
    return agent;
}

// Defaults are added only for names the block lacks, and the search is case-sensitive. The Referer
// is the requested address itself. An empty block starts with Accept, so it never begins with a
// CRLF.
std::string FetchHeaderBlock(const std::string& headerLines, const std::string& url,
                             const std::optional<std::string>& cookieText) {
    std::string block = headerLines;
    if (block.empty()) block = "Accept: */*";
    else if (block.find("Accept:") == std::string::npos) block += "\r\nAccept: */*";
    if (block.find("Referer:") == std::string::npos) block += "\r\nReferer: " + url;
    if (block.find("Accept-Language:") == std::string::npos) block += "\r\nAccept-Language: zh-cn";
    if (block.find("Content-Type:") == std::string::npos)
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    // Cookie text "a=1" is added as "Cookie: a=1"; text that already holds "Cookie:" is added as
    // it stands.
    if (cookieText && !cookieText->empty()) {
        if (cookieText->find("Cookie:") == std::string::npos) block += "\r\nCookie: " + *cookieText;
        else block += "\r\n" + *cookieText;
    }
    return block;
}

// Example: "Set-Cookie: a=1; Path=/" and "Set-Cookie: b=2" give "a=1; b=2". Only the part before
// the first ";" of each line is kept.
std::string CookiesFromHeaders(const std::string& rawHeaders) {
    std::string cookies;
    for (const std::string& line : net::HeaderLines(rawHeaders)) {
        if (line.find("Set-Cookie") == std::string::npos) continue;
        std::string cookie;
        if (line.find(';') != std::string::npos) {
            size_t at = line.find("Set-Cookie:");
            size_t from = at == std::string::npos ? 0 : at + 11;
            cookie = line.substr(from, line.find(';', from) - from);
        } else {
            cookie = ReplaceText(line, "Set-Cookie:", "", true);
        }
        if (cookie.find('\r') != std::string::npos) continue; // a CR would end the Cookie line it goes back in
        cookies += trimSpaces(cookie) + "; ";
    }
    // Drops the "; " left after the last cookie.
    if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
    return cookies;
}

namespace {
// Thread-local, so a flag set for one thread's fetch is read only by FetchUrl calls made on that
// same thread.
thread_local const std::atomic<bool>* t_abandon = nullptr;
} // namespace

// The caller's shared_ptr keeps the flag alive for the whole call while only its raw pointer sits
// in t_abandon. A flag raised at any point makes the result empty, even for a body that arrived in
// full.
std::string FetchUrlAbandonable(const std::string& url, std::shared_ptr<const std::atomic<bool>> abandon) {
    if (!abandon) return FetchUrl(url);
    if (abandon->load()) return {};
    t_abandon = abandon.get();
    std::string body = FetchUrl(url);
    // Cleared so that later fetches on this thread are not tied to this flag.
    t_abandon = nullptr;
    return abandon->load() ? std::string() : body;
}

std::string FetchUrl(const std::string& url, int method, const std::string& bodyText,
                     const std::optional<std::string>& cookieText, std::string* cookiesOut, std::string* headerLines,
                     std::string* headersOut, bool noRedirect, const std::string& bodyBytes,
                     const std::string& proxy) {
    // A method outside 0 to 2 is treated as 0; 1 sends a POST and 2 sends a request without a body
    // in the answer.
    if (method < 0 || method > 2) method = 0;
    if (url.size() > kMaxUrlLength) {
        qCWarning(lcNet) << "page fetch not sent: address of" << url.size() << "bytes";
        return {};
    }
    net::EasyHandle curl(net::NewEasy(net::kPageProfile));
    if (!curl) return {};

    const std::string lines = headerLines ? *headerLines : std::string();
    const UrlParts parts = SplitFetchUrl(url);
    const std::string agent = FetchUserAgent(lines);
    const std::string block = FetchHeaderBlock(lines, url, cookieText);
    const std::string target = (parts.secure ? "https://" : "http://") + parts.host + ":" +
                               std::to_string(parts.port) + wireTarget(parts.path);

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto addLine = [&](std::string line) {
        // curl drops a header written "Name:" with nothing after it; "Name;" sends it empty.
        if (!line.empty() && line.back() == ':') line.back() = ';';
        list.reset(curl_slist_append(list.release(), line.c_str()));
    };
    for (const std::string& line : SplitText(block, "\r\n"))
        if (!line.empty()) addLine(line);
    // An empty "Expect:" stops curl from adding "Expect: 100-continue" to a POST.
    list.reset(curl_slist_append(list.release(), "Expect:"));

    std::string body, rawHeaders;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // The bounded writer caps the body as it arrives; MAXFILESIZE makes curl refuse early when the
    // announced length is already too large.
    net::BoundedBody bounded{&body, kMaxPageBytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, net::AppendBounded);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bounded);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPageBytes));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, net::KeepLastHeaderBlock);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &rawHeaders);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
    // The transfer is given up after 30 seconds below 1 byte per second.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, noRedirect ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    if (!proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    // With no cookie text, the shared store is used; any given text, even an empty one, bypasses
    // it.
    if (!cookieText) net::UseCookieStore(h);

    // Raw body bytes, when present, take precedence over the form text.
    const std::string& payload = bodyBytes.empty() ? bodyText : bodyBytes;
    if (method == 1) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
    } else if (method == 2) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        if (!payload.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
            // Keeps HEAD on the request line while the payload is still sent.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "HEAD");
        }
    }

    if (t_abandon) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, net::AbandonWhenFlagged);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, t_abandon);
        // The transfer-info callback runs only once progress reporting is switched on.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    // Failures are not reported to the caller, who gets whatever body arrived, often none; the log keeps why.
    const CURLcode code = curl_easy_perform(h);
    if (bounded.exceeded || code == CURLE_FILESIZE_EXCEEDED) {
        qCWarning(lcNet).noquote() << "page fetch of" << net::LoggableAddress(target) << "given up: the answer is"
                                   << "larger than" << kMaxPageBytes << "bytes";
        // shrink_to_fit also releases the memory of the partial body.
        body.clear();
        body.shrink_to_fit();
    } else if (code != CURLE_OK) {
        qCWarning(lcNet).noquote() << "page fetch of" << net::LoggableAddress(target)
                                   << "failed:" << curl_easy_strerror(code);
    }
    // A response that set a cookie (a refreshed log-in) reaches the store's file at once, not only at exit.
    if (!cookieText) CookiesMayHaveChanged(rawHeaders);

    // headerLines works as an in/out parameter: the caller gets the block back with its defaults
    // added.
    if (headerLines) *headerLines = block;
    std::string headers;
    if (rawHeaders.size() < kHeaderBufferSize) headers = ReplaceText(rawHeaders, "Set-Cookie", "Set-Cookie", true);
    if (headersOut) *headersOut = headers;
    if (cookiesOut) *cookiesOut = CookiesFromHeaders(headers);
    return body;
}

} // namespace tk
