/*
 * Tests the fetch_url layer in two groups: table checks of the pure helpers, and wire checks of
 * FetchUrl and FetchUrlAbandonable against a loopback HTTP server. The pure helpers split URLs,
 * pick the user agent, build the header block and collect cookies from response headers. For the
 * wire checks, a fixed router (route) answers by path. The helpers pathOf and header pull the
 * request target and single header values out of the raw request text the server recorded. Wire
 * tests rely on the server keeping raw requests in arrival order, so they compare counts around a
 * call or read the last entry. The cookie-store test depends on cookies set by one FetchUrl call
 * still being there for the next call in the same test.
 */
#include "net/fetch_url.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace tk;
using namespace tk::test;

namespace {

// Builds a complete 200 reply whose Content-Length is the body's byte count, so ok("{}") gives
// "Content-Length: 2". extraHeaders go in before the Connection line, so each header in them must
// already end in CRLF.
std::string ok(const std::string& body, const std::string& extraHeaders = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

// Takes the text between the first and the last space of the request line. For "GET /p?q=1
// HTTP/1.1" that is a=3 and b=10, giving substr(4, 6) = "/p?q=1".
std::string pathOf(const std::string& raw) {
    std::string line = RequestLine(raw);
    size_t a = line.find(' '), b = line.rfind(' ');
    return line.substr(a + 1, b - a - 1);
}

// A server with a few fixed routes.
std::string route(const std::string& raw) {
    // Any unmatched path gets the default echo at the end, so tests can see which target the
    // server received.
    std::string path = pathOf(raw);
    // This 302 sends no Connection: close, so Content-Length 5 frames the body. "moved" is what
    // comes back when redirects are not followed.
    if (path == "/from") return "HTTP/1.1 302 Found\r\nLocation: /to\r\nContent-Length: 5\r\n\r\nmoved";
    if (path == "/to") return ok("arrived");
    // The same header spelled three ways, with trailing blanks and attributes, checks that cookie
    // collection ignores letter case and keeps only name=value.
    if (path == "/cookies")
        return ok("c", "Set-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE: c=3 ; HttpOnly\r\n");
    // The 6000-byte filler pushes the header block past what FetchUrl hands back. Set-Cookie comes
    // after it so the test also sees cookies dropped.
    if (path == "/big") return ok("big", "X-Filler: " + std::string(6000, 'x') + "\r\nSet-Cookie: big=1\r\n");
    // The rfind at position 0 is a prefix test. substr(11) skips "/store-set/", so
    // "/store-set/kept=yes" sets the cookie "kept=yes".
    if (path.rfind("/store-set", 0) == 0) return ok("set", "Set-Cookie: " + path.substr(11) + "; path=/\r\n");
    return ok("body of " + path);
}

// Finds the first header line whose name matches case-insensitively and is followed by a colon,
// then drops one blank after the colon. "User-Agent: Tester/9" gives "Tester/9".
std::string header(const std::string& raw, const std::string& name) {
    for (const std::string& line : HeaderLines(raw))
        if (line.size() > name.size() && strncasecmp(line.c_str(), (name + ":").c_str(), name.size() + 1) == 0)
            return line.substr(name.size() + 1).erase(0, line[name.size() + 1] == ' ' ? 1 : 0);
    // This marker starts with a control byte, so a header that is absent differs from one sent
    // with an empty value.
    return "\x01missing";
}

} // namespace

// The table expects hosts in lower case, port 80 or 443 chosen by the scheme unless one is given,
// "/" when no path is given, and a plain scheme when none is written.
TEST(FetchUrlPieces, SplitsHostPortAndPath) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://Example.COM", false, "example.com", 80, "/"},
        {"http://host:8081/a/B?q=C", false, "host", 8081, "/a/B?q=C"},
        {"https://secure.example/x", true, "secure.example", 443, "/x"},
        {"HTTPS://Secure.Example:9443", true, "secure.example", 9443, "/"},
        {"shop.example/items?id=1", false, "shop.example", 80, "/items?id=1"},
        // Hosts whose name is also found inside the scheme.
        {"http://tt/items?q=1", false, "tt", 80, "/items?q=1"},
        {"http://p:8090/a", false, "p", 8090, "/a"},
        {"http://http/x/y", false, "http", 80, "/x/y"},
        {"https://ps/z", true, "ps", 443, "/z"},
    };
    // Streaming each url into the expectations names the failing row.
    for (const Case& c : cases) {
        UrlParts p = SplitFetchUrl(c.url);
        EXPECT_EQ(p.secure, c.secure) << c.url;
        EXPECT_EQ(p.host, c.host) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.path, c.path) << c.url;
    }
}

// The table expects the User-Agent name matched in any letter case and its value trimmed of blanks
// on both sides, so "  Tester/1.0 " gives "Tester/1.0". Lines without that name give
// kDefaultUserAgent.
TEST(FetchUrlPieces, UserAgentFromHeaderLines) {
    struct Case {
        const char* lines;
        const char* agent;
    } cases[] = {
        {"", kDefaultUserAgent},
        {"Accept: */*", kDefaultUserAgent},
        {"User-Agent:  Tester/1.0 ", "Tester/1.0"},
        {"Accept: text/html\r\nUser-Agent: Mid/2\r\nX-A: b", "Mid/2"},
        {"user-agent: lower/3", "lower/3"},
    };
    for (const Case& c : cases) EXPECT_EQ(FetchUserAgent(c.lines), c.agent) << c.lines;
}

// The caller's lines come first, then the defaults Accept, Referer (the url itself),
// Accept-Language and Content-Type. A default is left out when the caller already gave that name,
// as the last row shows, and the caller's order is kept. A Cookie line goes last only for
// non-empty text, and text already starting with "Cookie: " is not prefixed twice.
TEST(FetchUrlPieces, HeaderBlockInItsOrder) {
    const std::string url = "http://h/p";
    // These three defaults follow Accept in every row that relies on the defaults.
    const std::string tail = "\r\nReferer: http://h/p\r\nAccept-Language: zh-cn"
                             "\r\nContent-Type: application/x-www-form-urlencoded";
    struct Case {
        const char* lines;
        std::optional<std::string> cookie;
        std::string block;
    } cases[] = {
        {"", std::nullopt, "Accept: */*" + tail},
        {"Accept: text/html", std::nullopt, "Accept: text/html" + tail},
        {"X-One: 1", std::nullopt, "X-One: 1\r\nAccept: */*" + tail},
        {"", std::string(""), "Accept: */*" + tail},
        {"", std::string("a=1; b=2"), "Accept: */*" + tail + "\r\nCookie: a=1; b=2"},
        {"", std::string("Cookie: a=1"), "Accept: */*" + tail + "\r\nCookie: a=1"},
        {"Referer: r\r\nContent-Type: text/plain\r\nAccept-Language: en\r\nAccept: x", std::nullopt,
         "Referer: r\r\nContent-Type: text/plain\r\nAccept-Language: en\r\nAccept: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(FetchHeaderBlock(c.lines, url, c.cookie), c.block) << c.lines;
}

// The table expects each Set-Cookie's name=value, cut at the first ';' and trimmed, joined with ";
// ". In the last row the cookie holding a lone CR is dropped entirely and only b=2 survives.
TEST(FetchUrlPieces, CookiesFromResponseHeaders) {
    struct Case {
        const char* headers;
        const char* cookies;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n\r\n", "a=1; b=2"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nSet-Cookie:   spaced=1   ;path=/\r\n\r\n", "spaced=1"},
        // A line ending in a high byte keeps its own line end: the next line is no part of its cookie.
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=\xC7\r\nX-Next: 1\r\n\r\n", "a=\xC7"},
        // Lines ended by LF alone; a CR inside a line is no part of any cookie.
        {"HTTP/1.1 200 OK\nSet-Cookie: a=1\nX-Next: 1\n\n", "a=1"},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=.\rX: y\r\nSet-Cookie: b=2; path=/\r\n\r\n", "b=2"},
    };
    for (const Case& c : cases) EXPECT_EQ(CookiesFromHeaders(c.headers), c.cookies) << c.headers;
}

// Method 0 sends GET and leaves the given body text out. The lines pointer is empty going in and
// receives the assembled block.
TEST(FetchUrlWire, GetSendsTheBlockInOrderAndNoBody) {
    LoopbackHttpServer server(route);
    std::string lines;
    std::string body = FetchUrl(server.base() + "/p?q=1", 0, "ignored body", std::nullopt, nullptr, &lines);
    EXPECT_EQ(body, "body of /p?q=1");
    ASSERT_EQ(server.rawRequests().size(), 1u);
    const std::string raw = server.rawRequests()[0];
    EXPECT_EQ(RequestLine(raw), "GET /p?q=1 HTTP/1.1");
    EXPECT_EQ(RequestBody(raw), "");
    EXPECT_EQ(header(raw, "User-Agent"), kDefaultUserAgent);
    // The Host value carries the port because the server is not on 80.
    EXPECT_EQ(header(raw, "Host"), "127.0.0.1:" + std::to_string(server.port()));

    // Our lines go out in the order of the block, and the caller gets the block back.
    std::vector<std::string> sent = HeaderLines(raw);
    // Only the four default names are kept, so the order check ignores Host and User-Agent, which
    // the transport adds itself.
    std::vector<std::string> ours;
    for (const std::string& l : sent)
        for (const char* name : {"Accept:", "Referer:", "Accept-Language:", "Content-Type:"})
            if (l.rfind(name, 0) == 0) ours.push_back(l);
    const std::string url = server.base() + "/p?q=1";
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
                                              "Content-Type: application/x-www-form-urlencoded"}));
    EXPECT_EQ(lines, "Accept: */*\r\nReferer: " + url +
                         "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
}

// Method 1 is POST and 2 is HEAD. The 7 and -1 rows show any other value falls back to GET.
// Non-empty body bytes win over body text ("text" versus "bytes=1" sends "bytes=1"), and GET and
// HEAD send no body.
TEST(FetchUrlWire, MethodsAndBodies) {
    LoopbackHttpServer server(route);
    struct Case {
        int method;
        const char* bodyText;
        const char* bodyBytes;
        const char* verb;
        const char* sentBody;
    } cases[] = {
        {7, "x=1", "", "GET", ""},
        {-1, "", "", "GET", ""},
        {1, "a=1&b=2", "", "POST", "a=1&b=2"},
        {1, "text", "bytes=1", "POST", "bytes=1"},
        {2, "", "", "HEAD", ""},
    };
    for (const Case& c : cases) {
        // Counting first lets each case find exactly its own request on the shared server.
        size_t before = server.rawRequests().size();
        FetchUrl(server.base() + "/m", c.method, c.bodyText, std::nullopt, nullptr, nullptr, nullptr, false,
                 c.bodyBytes);
        auto requests = server.rawRequests();
        ASSERT_EQ(requests.size(), before + 1) << c.method;
        EXPECT_EQ(RequestLine(requests.back()), std::string(c.verb) + " /m HTTP/1.1") << c.method;
        EXPECT_EQ(RequestBody(requests.back()), c.sentBody) << c.method;
    }
}

// A User-Agent in the caller's lines replaces the default instead of adding a second line.
TEST(FetchUrlWire, CallerAgentGoesOutOnce) {
    LoopbackHttpServer server(route);
    std::string lines = "User-Agent: Tester/9";
    FetchUrl(server.base() + "/ua", 0, "", std::nullopt, nullptr, &lines);
    auto sent = HeaderLines(server.rawRequests().at(0));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("User-Agent:", 0) == 0; }),
              1);
    EXPECT_EQ(header(server.rawRequests()[0], "User-Agent"), "Tester/9");
}

TEST(FetchUrlWire, CookiesOutAndHeadersOut) {
    LoopbackHttpServer server(route);
    std::string cookies = "stale", headers;
    // An empty cookie string, not nullopt, keeps the process store out of this exchange. The
    // "stale" value checks that the cookie output is overwritten.
    FetchUrl(server.base() + "/cookies", 0, "", std::string(), &cookies, nullptr, &headers);
    EXPECT_EQ(cookies, "a=1; b=2; c=3");
    EXPECT_NE(headers.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(headers.find("Set-Cookie: b=2\r\n"), std::string::npos);
    EXPECT_NE(headers.find("Set-Cookie: c=3"), std::string::npos);
    // Together with the find of "Set-Cookie: c=3", this shows the returned header text does not
    // keep the lowercase spelling the server sent.
    EXPECT_EQ(headers.find("set-cookie"), std::string::npos);
}

TEST(FetchUrlWire, OversizedHeadersAreNotReturned) {
    LoopbackHttpServer server(route);
    std::string cookies = "stale", headers = "stale";
    // The body still arrives while both outputs are cleared to empty, overwriting their stale
    // values.
    std::string body = FetchUrl(server.base() + "/big", 0, "", std::string(), &cookies, nullptr, &headers);
    EXPECT_EQ(body, "big");
    EXPECT_EQ(headers, "");
    EXPECT_EQ(cookies, "");
}

TEST(FetchUrlWire, RedirectFollowedOrNot) {
    {
        LoopbackHttpServer server(route);
        std::string headers;
        // Redirects are followed by default: two requests, and the returned headers belong to the
        // final 200 reply, not the 302.
        EXPECT_EQ(FetchUrl(server.base() + "/from", 0, "", std::nullopt, nullptr, nullptr, &headers), "arrived");
        ASSERT_EQ(server.rawRequests().size(), 2u);
        EXPECT_EQ(RequestLine(server.rawRequests()[1]), "GET /to HTTP/1.1");
        EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK", 0), 0u) << headers; // the last response's headers
    }
    {
        LoopbackHttpServer server(route);
        // The true argument stops at the 302 and returns its own body.
        EXPECT_EQ(FetchUrl(server.base() + "/from", 0, "", std::nullopt, nullptr, nullptr, nullptr, true), "moved");
        EXPECT_EQ(server.rawRequests().size(), 1u);
    }
}

TEST(FetchUrlWire, CookieStoreOnlyWithoutCookieText) {
    LoopbackHttpServer server(route);
    // No cookie text: the process store keeps what the response set and sends it next time.
    FetchUrl(server.base() + "/store-set/kept=yes");
    FetchUrl(server.base() + "/check");
    EXPECT_NE(header(server.rawRequests().back(), "Cookie").find("kept=yes"), std::string::npos);

    // Given cookie text, even empty, the store is neither read nor written.
    FetchUrl(server.base() + "/check", 0, "", std::string());
    // The marker shows no Cookie line was sent at all.
    EXPECT_EQ(header(server.rawRequests().back(), "Cookie"), "\x01missing");
    FetchUrl(server.base() + "/check", 0, "", std::string("own=1"));
    EXPECT_EQ(header(server.rawRequests().back(), "Cookie"), "own=1");
    FetchUrl(server.base() + "/store-set/private=1", 0, "", std::string());
    FetchUrl(server.base() + "/check");
    // private=1 was set during an exchange that had its own cookie text, so the store never saw
    // it.
    EXPECT_EQ(header(server.rawRequests().back(), "Cookie").find("private=1"), std::string::npos);
}

TEST(FetchUrlWire, RefusedConnectionGivesEmptyBody) {
    int port;
    {
        // The server lives only inside this scope, so its port is closed again before the fetch
        // tries it.
        LoopbackHttpServer gone([](const std::string&) { return std::string(); });
        port = gone.port();
    }
    std::string cookies = "stale";
    EXPECT_EQ(FetchUrl("http://127.0.0.1:" + std::to_string(port) + "/x", 0, "", std::nullopt, &cookies), "");
    // A failed connection still clears the cookie output.
    EXPECT_EQ(cookies, "");
}

TEST(FetchUrlWire, BlanksInTheQueryStillMakeARequest) {
    LoopbackHttpServer server(route);
    FetchUrl(server.base() + "/items?startPrice=1 0&x=\x80\x81");
    ASSERT_EQ(server.rawRequests().size(), 1u);
    // The blank becomes %20 and each high byte becomes its own %XX.
    EXPECT_EQ(RequestLine(server.rawRequests()[0]), "GET /items?startPrice=1%200&x=%80%81 HTTP/1.1");
}

// Every byte a condition box held reaches the service: "#" would otherwise cut the target into a fragment,
// while "&", "=", "+" and "%XX" stay exactly as typed.
TEST(FetchUrlWire, EveryTypedByteReachesTheRequestTarget) {
    LoopbackHttpServer server(route);
    const std::string typed = "/items.json?q=a&startBiz30day=1#2&startTkRate=5+1&endTkRate=%41&toPage=3";
    FetchUrl(server.base() + typed);
    ASSERT_EQ(server.rawRequests().size(), 1u);
    // Only '#' is encoded, as %23. The '+' and the existing "%41" pass through unchanged.
    EXPECT_EQ(RequestLine(server.rawRequests()[0]),
              "GET /items.json?q=a&startBiz30day=1%232&startTkRate=5+1&endTkRate=%41&toPage=3 HTTP/1.1");
}

TEST(FetchUrlWire, AnAbandonedPageEndsAtOnceWithNothing) {
    // A reply with never set keeps the request open without answering.
    LoopbackHttpServer silent([](const HttpRequest&) {
        HttpReply reply;
        reply.never = true;
        return reply;
    });
    // The shared pointer lets the fetch and the stopper thread hold the same flag whichever
    // finishes last.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Given up once the service holds the request, so that the page is abandoned mid-exchange.
    std::thread stopper([flag, &silent] {
        // This waits up to 1000 × 5 ms for the request to arrive before raising the flag.
        for (int i = 0; i < 1000 && silent.requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        flag->store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const std::string body = tk::FetchUrlAbandonable(silent.base() + "/slow", flag);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The join comes before the checks so the thread, which holds a reference to silent, has ended
    // before the server is destroyed.
    stopper.join();
    EXPECT_EQ(body, "");
    EXPECT_LT(seconds, 1.5); // a silent service would hold the page for 30 s

    // With a flag that is never raised, the abandonable fetch behaves like a normal one.
    auto never = std::make_shared<std::atomic<bool>>(false);
    LoopbackHttpServer quick([](const std::string&) { return ok("{}"); });
    EXPECT_EQ(tk::FetchUrlAbandonable(quick.base() + "/", never), "{}");
}
