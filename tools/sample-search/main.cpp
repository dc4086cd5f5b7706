// sample-search: a stand-in for the product search service, for the tests and the demo. It answers
// /items/search.json from a generated catalogue and can be told to misbehave.
#include "catalogue.h"
#include "day_shift.h"
#include "pictures.h"
#include "product_pictures.h"
#include "router_rest.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

// Pages beyond this one list no products, even when more matches remain.
constexpr int kMostPages = 100;

// Filled by main from the flags. The search handler reads it by reference on the pool threads and
// never changes it.
struct Options {
    std::string host = "127.0.0.1";
    int port = 8090;
    int delayMs = 0;
    // Page numbers on which search answers with invalid JSON, an HTTP 500 page, or a body with
    // bytes after a NUL.
    std::set<int> badJsonPages, errorPages, zeroBytePages;
    bool nologin = false;
    std::set<int> nologinPages;
    bool requireLogin = false;
    int overlap = 0; // each page after the first starts with the last products of the page before
    sample::RouterOptions router;
    sample::PictureOptions pictures;
};

// The log-in cookie /login sets: "cookie2", a session cookie as the real service's. Its value names the user,
// so a log-in survives a restart of this server as it survives one of the real service.
constexpr const char* kLoginCookie = "cookie2";
// A request counts as logged in only if the cookie value starts with this prefix; the rest of the
// value is the user name in hex.
constexpr const char* kLoginPrefix = "demo-";
// Sent with status 200, like a normal answer.
constexpr const char* kNoLoginAnswer = R"({"data":null,"info":{"message":"nologin","ok":false},"ok":false})";

// Splits the Cookie header on ';', trims leading spaces, and returns the value of the first pair
// whose name matches exactly, so "t=1; cookie2=demo-61" gives "demo-61". A cookie that isn't there
// gives an empty string.
std::string cookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        at = end + 1;
    }
    return {};
}

// rfind(prefix, 0) == 0 is a starts-with test; a missing cookie gives "", which fails it.
bool loggedIn(const httplib::Request& req) { return cookieValue(req, kLoginCookie).rfind(kLoginPrefix, 0) == 0; }

// Two lowercase hex digits per byte, e.g. "ab" becomes "6162", so characters such as ';' or
// non-ASCII bytes in a name never appear as such in the cookie value.
std::string hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text) {
    std::string out;
    // Reads pairs of characters; a trailing odd character is dropped.
    for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::strtol(text.substr(i, 2).c_str(), nullptr, 16)); // bad digits: 0, never a throw
    return out;
}

// Escapes the name shown after login before it goes into the HTML.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The title and body are inserted as given, so callers escape anything that needs it.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>body{font-family:sans-serif;background:#f4f6f8;margin:0}"
           ".box{width:320px;margin:60px auto;padding:28px;background:#fff;border:1px solid #d5dde3;border-radius:6px}"
           "h1{font-size:20px;color:#ff5000;margin:0 0 18px}label{display:block;margin:10px 0 4px;color:#333}"
           "input{width:100%;box-sizing:border-box;padding:7px;font-size:15px}"
           "button{margin-top:18px;width:100%;padding:9px;background:#ff5000;color:#fff;border:0;font-size:16px}"
           ".err{color:#c00}.ok{color:#129e8f;font-size:18px}</style></head><body><div class=\"box\">" +
           body + "</div></body></html>";
}

std::string loginForm(const std::string& error) {
    std::string body = "<h1>阿里妈妈 登录</h1>";
    // Only the two fixed messages from the POST handler reach this place.
    if (!error.empty()) body += "<p class=\"err\" id=\"error\">" + error + "</p>";
    body += "<form method=\"post\" action=\"/login\" id=\"login\">"
            "<label for=\"name\">账号</label><input id=\"name\" name=\"name\" autocomplete=\"username\">"
            "<label for=\"password\">密码</label><input id=\"password\" name=\"password\" type=\"password\">"
            "<button type=\"submit\" id=\"signin\">登录</button></form>"
            "<p style=\"color:#888;font-size:13px\">演示服务：任意账号，密码 demo</p>";
    return page("阿里妈妈 登录", body);
}

// Every answer refreshes a short-lived tracking cookie, as the real service does.
void refreshTracking(httplib::Response& res) {
    // Atomic because handlers run on pool threads; the clock plus the counter makes each value
    // distinct within one run.
    static std::atomic<long> n{0};
    res.set_header("Set-Cookie", "t=" + std::to_string(std::time(nullptr)) + "-" + std::to_string(++n) +
                                     "; Max-Age=86400; Path=/");
}

// Skips empty items, so "2,,5" gives {2,5}. atoi turns a non-number into 0, and since search
// raises pages below 1 to 1, page 0 is never served.
std::set<int> pageList(const std::string& text) {
    std::set<int> pages;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(',', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) pages.insert(std::atoi(text.substr(i, j - i).c_str()));
        i = j + 1;
    }
    return pages;
}

int usage() {
    std::fprintf(stderr, "usage: sample-search [--listen HOST:PORT] [--delay-ms N] [--bad-json-page K] [--error-page K]\n"
               "                     [--zero-byte-page K] [--nologin] [--nologin-page K] [--require-login]\n"
               "                     [--overlap N] [--day N]\n"
               "                     [--app-key K] [--app-secret S | --app-secret-file F] [--api-limit-after N]\n"
               "                     [--api-ban-seconds S] [--api-error 25|11|500]\n"
               "%s"
               "  K may be a comma list of page numbers; port 0 takes a free port.\n"
               "  --require-login: the search answers nologin without the cookie that /login sets\n"
               "  (any name, password \"demo\").\n"
               "  --overlap N: each page after the first repeats the last N products of the page before.\n"
               "  --day N: the catalogue on day N: prices, commissions, sales and coupons shifted (0: none).\n",
                 sample::kPictureFlagsUsage);
    // Returns 2, so `return usage()` in main exits with status 2.
    return 2;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string param(const httplib::Request& req, const char* key) {
    // A missing parameter reads as empty, which callers treat as no value.
    return req.has_param(key) ? req.get_param_value(key) : std::string();
}

std::string productJson(const sample::Product& p, const std::string& q, const std::string& host) {
    long long commissionMills = (p.priceTenths * p.rateHundredths + 50) / 100; // price × rate / 100, in 1/1000 yuan
    std::string id = std::to_string(p.auctionId);
    std::string out = "{";
    out += "\"title\":" + jsonString(sample::HighlightedTitle(p, q));
    out += ",\"pictUrl\":" + jsonString(sample::PictureUrl(host, p.auctionId));
    out += ",\"zkPrice\":" + sample::Decimal(p.priceTenths, 1);
    out += ",\"reservePrice\":" + sample::Decimal(p.priceTenths * 2, 1);
    out += ",\"tkRate\":" + sample::Decimal(p.rateHundredths, 2);
    out += ",\"tkCommFee\":" + sample::Decimal((commissionMills + 5) / 10, 2);
    out += ",\"totalNum\":" + std::to_string(p.totalNum);
    out += ",\"biz30day\":" + std::to_string(p.biz30day);
    // A product without a nick omits the field entirely.
    if (!p.nick.empty()) out += ",\"nick\":" + jsonString(p.nick);
    out += ",\"userType\":" + std::string(p.tmall ? "1" : "0");
    out += ",\"freeShipping\":" + std::string(p.freeShipping ? "true" : "false");
    out += ",\"auctionId\":" + id;
    out += ",\"auctionUrl\":" + jsonString("http://item.taobao.com/item.htm?id=" + id);
    // Every third product carries a coupon worth a fifth of its price, rounded down to whole yuan.
    const long long couponYuan = p.priceTenths / 50;
    if (p.auctionId % 3 == 0 && couponYuan > 0 && !p.noCoupon) {
        // The price in whole yuan, rounded down to tens, plus 10: 39.9 gives 40, so the text reads
        // 满40元减7元.
        const long long threshold = (p.priceTenths / 10 / 10 + 1) * 10;
        out += ",\"couponAmount\":" + std::to_string(couponYuan);
        out += ",\"couponInfo\":" + jsonString("满" + std::to_string(threshold) + "元减" + std::to_string(couponYuan) + "元");
        // Between 100 and 999, taken from the id.
        out += ",\"couponLeftCount\":" + std::to_string(100 + p.auctionId % 900);
        out += ",\"couponEffectiveEndTime\":" + jsonString("2027-0" + std::to_string(1 + p.auctionId % 9) + "-28");
    }
    out += "}";
    return out;
}

void search(const Options& opt, const httplib::Request& req, httplib::Response& res) {
    // The delay comes before every other check, so nologin and error answers are delayed too.
    if (opt.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opt.delayMs));
    // A missing or non-numeric toPage reads as 0 and is raised to page 1.
    int page = std::atoi(param(req, "toPage").c_str());
    if (page < 1) page = 1;
    // The login checks come before the error and bad-JSON pages, so a nologin page never shows
    // those faults.
    if (opt.nologin || opt.nologinPages.count(page) || (opt.requireLogin && !loggedIn(req))) {
        res.set_content(kNoLoginAnswer, "application/json;charset=UTF-8");
        return;
    }
    // The tracking cookie is refreshed only on answers to logged-in requests when login is
    // required.
    if (opt.requireLogin) refreshTracking(res);
    int size = std::atoi(param(req, "perPageSize").c_str());
    // The page size is kept within 1 to 100; a missing or zero size means 50.
    if (size < 1) size = 50;
    if (size > 100) size = 100;

    if (opt.errorPages.count(page)) {
        res.status = 500;
        res.set_content("<html><head><title>500</title></head><body><h1>Internal Server Error</h1></body></html>",
                        "text/html");
        return;
    }
    if (opt.badJsonPages.count(page)) {
        // A truncated JSON body sent with status 200.
        res.set_content("{\"data\":{\"pageList\":[{\"title\":\"broken", "application/json;charset=UTF-8");
        return;
    }

    sample::Query query;
    query.q = param(req, "q");
    query.startBiz30day = param(req, "startBiz30day");
    query.startTkRate = param(req, "startTkRate");
    query.endTkRate = param(req, "endTkRate");
    query.startPrice = param(req, "startPrice");
    query.endPrice = param(req, "endPrice");
    query.b2c = param(req, "b2c") == "1";
    query.freeShipment = param(req, "freeShipment") == "1";
    std::vector<const sample::Product*> found = sample::Search(query);

    const size_t total = found.size();
    // A shifting result (sales change while a client pages through it) repeats products across pages.
    const size_t shift = std::min(static_cast<size_t>(opt.overlap) * static_cast<size_t>(page - 1),
                                  static_cast<size_t>(page - 1) * static_cast<size_t>(size));
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(size) - shift;
    std::string list;
    // Like the service: the result ends at its last page (a short one, or none after a full one), and nothing
    // is listed past page 100 however many products match.
    const size_t end = page > kMostPages ? first : std::min(total, first + static_cast<size_t>(size));
    for (size_t i = first; i < end; ++i) {
        if (!list.empty()) list += ",";
        // Picture URLs are built from the Host header, so they point back at the address the
        // client used.
        list += productJson(*found[i], query.q, req.get_header_value("Host"));
    }
    // Rounds total / size up; it is neither capped at kMostPages nor reduced for overlap.
    const size_t pages = (total + static_cast<size_t>(size) - 1) / static_cast<size_t>(size);
    std::string body = "{\"data\":{\"head\":{\"version\":\"1.0\",\"status\":\"OK\",\"pageNo\":" + std::to_string(page) +
                       ",\"pageSize\":" + std::to_string(size) + ",\"docsfind\":" + std::to_string(total) +
                       "},\"paginator\":{\"length\":" + std::to_string(size) + ",\"page\":" + std::to_string(page) +
                       ",\"pages\":" + std::to_string(pages) + ",\"items\":" + std::to_string(total) +
                       "},\"pageList\":[" + list + "]},\"info\":{\"message\":null,\"ok\":true},\"ok\":true}";
    // The length 22 must be passed so that the string keeps the bytes after the NUL; the JSON
    // before it is complete.
    if (opt.zeroBytePages.count(page)) body += std::string("\0garbage after the end", 22);
    res.set_content(body, "application/json;charset=UTF-8");
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the flag's value, or prints usage and exits with 2 when the
        // flag is the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--listen") {
            std::string hp = value();
            // The port follows the last colon; a port that isn't a number reads as 0, which takes
            // a free port.
            size_t colon = hp.rfind(':');
            if (colon == std::string::npos) return usage();
            opt.host = hp.substr(0, colon);
            opt.port = std::atoi(hp.c_str() + colon + 1);
        } else if (a == "--delay-ms") {
            opt.delayMs = std::atoi(value().c_str());
        } else if (a == "--bad-json-page") {
            opt.badJsonPages = pageList(value());
        } else if (a == "--error-page") {
            opt.errorPages = pageList(value());
        } else if (a == "--zero-byte-page") {
            opt.zeroBytePages = pageList(value());
        } else if (a == "--overlap") {
            // A negative overlap counts as 0.
            opt.overlap = std::max(0, std::atoi(value().c_str()));
        } else if (a == "--day") {
            // Must come before the Catalogue() call below, which fixes the list for the day set
            // here.
            sample::SetCatalogueDay(std::atoi(value().c_str()));
        } else if (a == "--nologin") {
            opt.nologin = true;
        } else if (a == "--nologin-page") {
            opt.nologinPages = pageList(value());
        } else if (a == "--require-login") {
            opt.requireLogin = true;
        } else if (a == "--app-key") {
            opt.router.appKey = value();
        } else if (a == "--app-secret") {
            opt.router.appSecret = value();
        } else if (a == "--app-secret-file") {
            std::ifstream in(value());
            // Only the first line of the file is used as the secret; an empty or unreadable file
            // ends with usage.
            if (!std::getline(in, opt.router.appSecret)) return usage();
        } else if (a == "--api-limit-after") {
            opt.router.limitAfter = std::atoi(value().c_str());
        } else if (a == "--api-ban-seconds") {
            opt.router.banSeconds = std::atoi(value().c_str());
        } else if (a == "--api-error") {
            opt.router.forcedError = std::atoi(value().c_str());
        } else if (a.rfind("--picture-", 0) == 0 && i + 1 < argc) {
            if (!sample::TakePictureFlag(a, argv[++i], opt.pictures)) return usage();
        } else {
            return usage();
        }
    }

    // Builds the list before listening, so the first search isn't slowed by generating it.
    sample::Catalogue();
    for (int n = 1; n <= 3; ++n) {
        // Startup fails with status 1 unless all three advertisement pictures are present.
        if (sample::AdPicture(n).empty()) {
            std::fprintf(stderr, "sample-search: advertisement picture %d is missing from the build\n", n);
            return 1;
        }
    }

    if (!sample::PicturesBuiltIn()) {
        std::fprintf(stderr, "sample-search: a product picture is missing from the build\n");
        return 1;
    }

    httplib::Server server;
    // Stalled picture answers hold a thread each: enough threads that the search is still answered meanwhile.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    sample::ServePictures(server, opt.pictures);
    server.Get("/items/search.json",
               [&](const httplib::Request& req, httplib::Response& res) { search(opt, req, res); });
    // The pattern allows only 1 to 3, the same pictures checked at startup.
    server.Get(R"(/tkimg/([1-3])\.jpg)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(sample::AdPicture(std::atoi(req.matches[1].str().c_str())), "image/png");
    });
    // The open-platform routes share the search delay.
    opt.router.delayMs = opt.delayMs;
    sample::ServeRouterRest(server, opt.router);
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Get("/login", [](const httplib::Request& req, httplib::Response& res) {
        // A visitor who is already logged in goes straight to /login/done.
        if (loggedIn(req)) res.set_redirect("/login/done");
        else res.set_content(loginForm({}), "text/html;charset=utf-8");
    });
    server.Post("/login", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = param(req, "name");
        // Any non-empty name with the password "demo" logs in.
        if (name.empty() || param(req, "password") != "demo") {
            res.set_content(loginForm(name.empty() ? "请输入账号" : "账号或密码不正确"), "text/html;charset=utf-8");
            return;
        }
        // The name "ab" gives cookie2=demo-6162.
        res.set_header("Set-Cookie", std::string(kLoginCookie) + "=" + kLoginPrefix + hex(name) + "; Path=/; HttpOnly");
        refreshTracking(res);
        res.set_redirect("/login/done");
    });
    server.Get("/login/done", [](const httplib::Request& req, httplib::Response& res) {
        if (!loggedIn(req)) {
            res.set_redirect("/login");
            return;
        }
        // loggedIn has confirmed the prefix, so the substr start is within the value.
        const std::string name = unhex(cookieValue(req, kLoginCookie).substr(std::strlen(kLoginPrefix)));
        res.set_content(page("已登录", "<p class=\"ok\" id=\"done\">已登录：" + htmlEscape(name) + "</p>"),
                        "text/html;charset=utf-8");
    });

    int port = opt.port;
    // Port 0 lets bind_to_any_port choose the port and return it; the line printed below reports
    // that real port.
    if (port == 0) port = server.bind_to_any_port(opt.host.c_str());
    else if (!server.bind_to_port(opt.host.c_str(), port)) port = -1;
    if (port <= 0) {
        std::fprintf(stderr, "sample-search: cannot listen on %s:%d\n", opt.host.c_str(), opt.port);
        return 1;
    }
    std::printf("sample-search listening on %s:%d\n", opt.host.c_str(), port);
    // A stand-in's demo pair, printed so that the demo can be set up; never a real platform's secret.
    std::printf("open platform /router/rest: app_key %s, app_secret %s\n", opt.router.appKey.c_str(),
                opt.router.appSecret.c_str());
    // Flushes so that a reader on a pipe sees the listening line before listen blocks.
    std::fflush(stdout);
    // Blocks, serving requests, until the server stops.
    return server.listen_after_bind() ? 0 : 1;
}
