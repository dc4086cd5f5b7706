#pragma once
#include "collect/json_document.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The search service answers only a logged-in affiliate account; its log-in lives in the persistent cookie
// store. What tells a refusal from an answer, and which cookies belong to the service.
namespace tk {

inline constexpr const char* kLoginExpiredMessage = "阿里妈妈登录已失效，请重新登录阿里妈妈后再采集";
inline constexpr const char* kNoLoginMessage = "nologin";

// The service's message (GBK) when the parsed answer in doc is a refusal: info.ok is false. Nothing for an
// answer, even one without products.
std::optional<std::string> ServiceRefusal(JsonDocument& doc);

// What the user reads when the service refused (GBK): the log-in text, followed by the service's own message
// in brackets when that is not the plain "nologin".
std::string LoginExpiredMessage(const std::string& serviceMessage);

enum class SearchLoginState { Unknown, LoggedIn, LoggedOut };

// Reads one search answer: LoggedIn for an answer, LoggedOut for a refusal, Unknown when nothing readable came
// (service down, an error page).
SearchLoginState ClassifySearchAnswer(std::string_view body);

// One search request (page 1, no conditions) with the store's cookies. Blocks; run it off the GUI thread.
SearchLoginState ProbeSearchLogin(const std::string& searchHost);

// The cookie domains of the service: the registrable domain (the last two labels; an IP address or a one-label
// host as it is) of the search host and of the log-in page's host.
std::vector<std::string> ServiceCookieDomains(const std::string& searchHost, const std::string& loginUrl);

// True when a cookie of cookieDomain (".a.b" or "a.b") belongs to one of domains: the same host or below it.
bool IsServiceCookieDomain(std::string_view cookieDomain, const std::vector<std::string>& domains);

} // namespace tk
