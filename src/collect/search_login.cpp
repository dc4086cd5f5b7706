/*
 * Decides from a search answer whether the user is logged in, and works out which cookie domains
 * belong to the service. ClassifySearchAnswer relies on ServiceRefusal, and ProbeSearchLogin
 * fetches page 1 with empty conditions to classify it. ServiceCookieDomains reduces the search and
 * login hosts to their last two labels, and IsServiceCookieDomain matches a cookie's domain
 * against those.
 */
#include "collect/search_login.h"

#include "collect/collection.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

#include <algorithm>

namespace tk {
namespace {

std::string hostOf(std::string_view address) {
    std::string_view rest = address;
    size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') return AsciiLower(rest.substr(0, rest.find(']') + 1));
    return AsciiLower(rest.substr(0, rest.find(':')));
}

// A bracketed host, or one made only of digits and dots, counts as an IP address.
bool isAddress(std::string_view host) {
    return !host.empty() && (host.front() == '[' || host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// The last two labels: "a.b.example.com" gives "example.com". An address or a single label is kept
// whole.
std::string registrableDomain(const std::string& host) {
    if (isAddress(host)) return host;
    size_t last = host.rfind('.');
    if (last == std::string::npos || last == 0) return host;
    size_t before = host.rfind('.', last - 1);
    return before == std::string::npos ? host : host.substr(before + 1);
}

} // namespace

std::optional<std::string> ServiceRefusal(JsonDocument& doc) {
    // Only the exact text "false" counts as a refusal.
    if (doc.GetText("info.ok", true) != "false") return std::nullopt;
    // The service's own words reach the screen and the log: cut to a message's length.
    return std::string(CutGbk(doc.GetText("info.message", false)));
}

std::string LoginExpiredMessage(const std::string& serviceMessage) {
    std::string text = Gbk(kLoginExpiredMessage);
    // The service's own words are added in brackets unless they are empty or the generic no-login
    // text; every piece is GBK.
    if (!serviceMessage.empty() && serviceMessage != kNoLoginMessage) text += Gbk("（") + serviceMessage + Gbk("）");
    return text;
}

SearchLoginState ClassifySearchAnswer(std::string_view body) {
    JsonDocument doc;
    // Parses only up to the first NUL byte. Text that does not parse is Unknown, and the answer
    // counts as logged in only when "data" is an object.
    if (!doc.parseUtf8(body.substr(0, body.find('\0')))) return SearchLoginState::Unknown;
    if (ServiceRefusal(doc)) return SearchLoginState::LoggedOut;
    return doc.TypeOf("data") == JsonDocument::Object ? SearchLoginState::LoggedIn : SearchLoginState::Unknown;
}

SearchLoginState ProbeSearchLogin(const std::string& searchHost) {
    SearchConditions none;
    return ClassifySearchAnswer(FetchSearchPage(SearchUrl(searchHost, none, 1)));
}

std::vector<std::string> ServiceCookieDomains(const std::string& searchHost, const std::string& loginUrl) {
    std::vector<std::string> domains;
    for (const std::string& host : {hostOf(searchHost), hostOf(loginUrl)}) {
        if (host.empty()) continue;
        std::string domain = registrableDomain(host);
        // Duplicates are dropped, so two hosts under one domain give a single entry.
        if (std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(domain);
    }
    return domains;
}

bool IsServiceCookieDomain(std::string_view cookieDomain, const std::vector<std::string>& domains) {
    std::string host = AsciiLower(cookieDomain);
    if (!host.empty() && host.front() == '.') host.erase(0, 1);
    for (const std::string& d : domains) {
        if (host == d) return true;
        if (!isAddress(d) && host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
            host[host.size() - d.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace tk
