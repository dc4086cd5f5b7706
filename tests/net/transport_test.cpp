/*
 * Tests the HttpFetch transport against loopback servers. The checks cover the exact names and
 * order of request headers, POST bodies, accepted methods, the returned header text and cookies,
 * header and body size limits, the shared cookie store, proxies, timeouts, nested and concurrent
 * calls, and the address helpers UrlHost, UrlPath, UrlPort and TextBetween. Each wire test gives a
 * LoopbackHttpServer a handler, often a fixed reply from answer. It then reads the method, target,
 * ordered header names and body of the request the server last received. Timeout tests create a
 * GuiThread so HttpFetch runs on the thread that owns the Qt event loop. They end with
 * workersSettle so abandoned workers are gone before the next test. Cookies put into the store
 * stay there for later calls in the same process.
 */
#include "net/cookie_store.h"
#include "net/curl_engine.h"
#include "net/http_fetch.h"
#include "support/loopback_http.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tk;
using tk::test::LoopbackHttpServer;
using tk::test::HttpReply;
using tk::test::HttpRequest;

namespace {

// The Accept value HttpFetch sends whenever the caller gives no Accept of its own.
const std::string kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
                            "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

// The body and headers are captured by value, so the handler stays valid after the arguments are
// gone and gives every request the same reply.
LoopbackHttpServer::ReplyHandler answer(std::string body, std::string extraHeaders = {}) {
    return [body, extraHeaders](const HttpRequest&) { return HttpReply{body, extraHeaders}; };
}

// Abandoned workers end on their own once curl's progress callback sees the flag; this only waits for that.
bool workersSettle() {
    // Waits at most 600 × 50 ms, about 30 s, for the worker count to reach zero.
    for (int i = 0; i < 600 && RunningFetchWorkers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return RunningFetchWorkers() == 0;
}

// Makes the test's thread the GUI thread for as long as it lives.
struct GuiThread {
    int argc = 1;
    char name[8] = "test";
    char* argv[2] = {name, nullptr};
    // QCoreApplication requires argc and argv to stay valid for its whole lifetime. Members are
    // built in declaration order, so both exist before app does and are destroyed after it.
    QCoreApplication app{argc, argv};
};

} // namespace

TEST(HttpFetchWire, GetCarriesExactlyTheListedHeadersInOrder) {
    LoopbackHttpServer server(answer("hello"));
    const std::string address = server.baseUrl() + "link.asp?C=4";
    // With no options the request is a GET.
    EXPECT_EQ(HttpFetch(address), "hello");
    HttpRequest r = server.lastRequest();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/link.asp?C=4");
    // A plain GET carries exactly these five headers in this order, and Referer repeats the full
    // address.
    EXPECT_EQ(r.headerNames(), "Host|User-Agent|Accept|Referer|Accept-Language");
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
    EXPECT_EQ(r.header("Accept"), kAccept);
    EXPECT_EQ(r.header("Referer"), address);
    EXPECT_EQ(r.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(r.body, "");
}

TEST(HttpFetchWire, PostBodiesAndContentHeaders) {
    LoopbackHttpServer server(answer("0"));
    const std::string address = server.baseUrl() + "link.asp";
    struct Case { std::string body; std::string names; };
    // A POST with a body appends Content-Type and Content-Length after the GET set. The third case
    // shows an empty POST body adds neither.
    const std::string full = "Host|User-Agent|Accept|Referer|Accept-Language|Content-Type|Content-Length";
    // A long body would make curl ask for "Expect: 100-continue"; it must not.
    for (const Case& c : {Case{"C=2&post=0A1B", full}, Case{std::string(5000, 'F'), full},
                          Case{"", "Host|User-Agent|Accept|Referer|Accept-Language"}}) {
        FetchOptions o;
        o.method = "POST";
        o.body = c.body;
        EXPECT_EQ(HttpFetch(address, o), "0");
        HttpRequest r = server.lastRequest();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.headerNames(), c.names) << c.body.size();
        EXPECT_EQ(r.body, c.body);
        if (!c.body.empty()) {
            EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
            // Content-Length is the byte count, so the 5000-byte body sends "5000".
            EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
        }
    }
}

// Caller extra headers go right after Host and User-Agent. A Cookie line built from cookieText
// comes next, then whichever defaults the caller did not already supply. Cookie text made only of
// blanks adds no Cookie line.
TEST(HttpFetchWire, ExtraHeadersAndCookieText) {
    LoopbackHttpServer server(answer("x"));
    const std::string address = server.baseUrl() + "p";
    struct Case { std::string method, extra, cookie, names; };
    const Case cases[] = {
        // Present in any letter case: the default stays away.
        {"GET", "accept: text/html\r\n", "", "Host|User-Agent|accept|Referer|Accept-Language"},
        // Without the space after the colon the name does not count as present.
        {"GET", "Referer:elsewhere\r\n", "", "Host|User-Agent|Referer|Accept|Referer|Accept-Language"},
        {"GET", "X-One: 1\r\nAccept-Language: en\r\n", "", "Host|User-Agent|X-One|Accept-Language|Accept|Referer"},
        {"POST", "Content-Type: text/plain\r\n", "",
         "Host|User-Agent|Content-Type|Accept|Referer|Accept-Language|Content-Length"},
        {"GET", "", "a=1; b=2", "Host|User-Agent|Cookie|Accept|Referer|Accept-Language"},
        {"GET", "", "   ", "Host|User-Agent|Accept|Referer|Accept-Language"},
    };
    for (const Case& c : cases) {
        FetchOptions o;
        o.method = c.method;
        o.body = c.method == "POST" ? "k=v" : "";
        o.extraHeaders = c.extra;
        o.cookieText = c.cookie;
        EXPECT_EQ(HttpFetch(address, o), "x") << c.extra;
        HttpRequest r = server.lastRequest();
        EXPECT_EQ(r.headerNames(), c.names) << c.extra << c.cookie;
        if (c.method == "POST") {
            EXPECT_EQ(r.header("Content-Type"), "text/plain");
        }
        // Blank cookie text sends no Cookie line, so the value is compared only for real cookie
        // text.
        if (!c.cookie.empty() && c.cookie != "   ") {
            EXPECT_EQ(r.header("Cookie"), c.cookie);
        }
    }
}

// The method name is matched in any letter case, and empty means GET. PUT and DELETE show that any
// other method sends nothing and leaves the body and returned headers empty.
TEST(HttpFetchWire, Methods) {
    LoopbackHttpServer server(answer("m"));
    struct Case { std::string method, sent; };
    for (const Case& c : {Case{"get", "GET"}, Case{"", "GET"}, Case{"post", "POST"}, Case{"Post", "POST"},
                          Case{"PUT", ""}, Case{"DELETE", ""}}) {
        // Counting before the call is how the rejected methods are shown to send nothing.
        const size_t before = server.requests().size();
        FetchOptions o;
        o.method = c.method;
        o.body = "b=1";
        FetchReturns returns;
        std::string body = HttpFetch(server.baseUrl() + "m", o, &returns);
        if (c.sent.empty()) {
            EXPECT_EQ(body, "") << c.method;
            EXPECT_EQ(returns.headers, "") << c.method;
            EXPECT_EQ(server.requests().size(), before) << c.method; // nothing was sent
        } else {
            EXPECT_EQ(body, "m") << c.method;
            EXPECT_EQ(server.lastRequest().method, c.sent);
        }
    }
}

// Set-Cookie is matched in any letter case. The second row shows a value with no ';' after it
// yields no cookie. The returned header text begins with the status line, holds the reply's
// headers verbatim and ends in the blank line.
TEST(HttpFetchWire, ReturnedHeadersAndCookies) {
    struct Case { std::string extra, cookies; };
    const Case cases[] = {
        {"Set-Cookie: a=1; path=/\r\n", "a=1"},
        {"Set-Cookie: a=1\r\n", ""},
        {"Set-Cookie: a=1; path=/\r\nSet-Cookie:  b=2 ; HttpOnly\r\n", "a=1; b=2"},
        {"set-cookie: c=3; path=/\r\n", "c=3"},
        // Lines that merely hold "=" and ";" are no cookies.
        {"Cache-Control: max-age=1; private\r\nSet-Cookie: a=1; path=/\r\n", "a=1"},
        {"Cache-Control: max-age=1; private\r\n", ""},
        // A value ending in a high byte keeps its own line end: the next line is no part of its cookie.
        {"Set-Cookie: a=\xC7\r\nSet-Cookie: b=2; path=/\r\n", "b=2"},
    };
    for (const Case& c : cases) {
        // Each case needs its own server because the reply headers differ.
        LoopbackHttpServer server(answer("body", c.extra));
        FetchReturns returns;
        EXPECT_EQ(HttpFetch(server.baseUrl(), {}, &returns), "body");
        EXPECT_EQ(returns.cookies, c.cookies) << c.extra;
        EXPECT_EQ(returns.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << returns.headers;
        EXPECT_NE(returns.headers.find(c.extra), std::string::npos);
        EXPECT_EQ(returns.headers.substr(returns.headers.size() - 4), "\r\n\r\n");
    }
}

// A header block longer than 1536 bytes comes back as 1536 blanks and no cookies, while the body
// still arrives.
TEST(HttpFetchWire, HeadersLongerThanTheBufferComeBackBlank) {
    const std::string filler = "X-Filler: " + std::string(1600, 'z') + "\r\n";
    LoopbackHttpServer server(answer("still here", filler + "Set-Cookie: a=1; path=/\r\n"));
    FetchReturns returns;
    EXPECT_EQ(HttpFetch(server.baseUrl(), {}, &returns), "still here");
    EXPECT_EQ(returns.headers, std::string(1536, ' '));
    EXPECT_EQ(returns.cookies, "");
}

// A header block past the limit fails the exchange: no body, no headers, no cookies.
TEST(HttpFetchWire, HeaderBlockPastTheLimitGivesNoAnswer) {
    std::string filler;
    // Each line is a little over 200 bytes, and lines are added until the block is just past
    // net::kMaxHeaderBlock.
    for (int i = 0; filler.size() <= net::kMaxHeaderBlock; ++i) filler += "X-Filler-" + std::to_string(i) + ": " + std::string(200, 'f') + "\r\n";
    LoopbackHttpServer server(answer("too much", filler + "Set-Cookie: a=1; path=/\r\n"));
    FetchReturns r;
    // Unlike the oversized-but-within-limit case above, the body is lost too.
    EXPECT_EQ(HttpFetch(server.url("/"), FetchOptions{}, &r), "");
    EXPECT_EQ(r.headers, "");
    EXPECT_EQ(r.cookies, "");
}

// An answer longer than any the codec reads (300 MiB, streamed without a length) fails the exchange while it
// arrives: it is never held whole.
TEST(HttpFetchWire, BodyPastTheLongestAnswerGivesNoAnswer) {
    // A 1 MiB chunk sent up to 300 times. A send returning false once the client has closed ends
    // the loop early.
    const std::string chunk(1 << 20, 'a');
    std::atomic<int64_t> sent{0};
    LoopbackHttpServer server([&](const test::HttpRequest&, test::HttpConnection& conn) {
        if (!conn.send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
        for (int i = 0; i < 300 && conn.send(chunk); ++i) sent += static_cast<int64_t>(chunk.size());
    });
    EXPECT_EQ(HttpFetch(server.url("/link.asp?C=3")), "");
    // Stopping the server first makes the sent count final before it is read.
    server.stop();
    EXPECT_LT(sent.load(), int64_t{100} << 20) << "the client read on after the bound";
}

// Cookies go into the store only when storeCookies is set. Lookups filter by path, with "/" as the
// default, so the path=/deep cookie appears only for "/deep/x". Host names are lowercased and
// matched exactly, so a subdomain gets nothing.
TEST(HttpFetchWire, StoreCookiesPutsThemInTheSharedStore) {
    LoopbackHttpServer server(answer("ok", "Set-Cookie: sid=abc123; path=/\r\nSet-Cookie: other=1; path=/deep\r\n"));
    FetchOptions o;
    EXPECT_EQ(HttpFetch(server.baseUrl(), o), "ok");
    EXPECT_EQ(StoredCookies("127.0.0.1"), "") << "only stored when asked";
    o.storeCookies = true;
    EXPECT_EQ(HttpFetch(server.baseUrl(), o), "ok");
    EXPECT_EQ(StoredCookies("127.0.0.1"), "sid=abc123");
    EXPECT_EQ(StoredCookies("127.0.0.1", "/deep/x"), "sid=abc123; other=1");
    StoreCookie("Example.COM", "k", "v; Path=/");
    EXPECT_EQ(StoredCookies("example.com"), "k=v");
    EXPECT_EQ(StoredCookies("other.example.com"), "");
    // Names and values are bytes, not GBK text: a name ending in a high byte keeps its own value, and a
    // cookie holding a zero byte is not stored at all.
    StoreCookie("bytes.example.com", "n\xC7", "v\xE0; path=/");
    EXPECT_EQ(StoredCookies("bytes.example.com"), "n\xC7=v\xE0");
    // The explicit length keeps the zero byte inside the std::string.
    StoreCookie("zero.example.com", std::string("a\0b", 3), "1");
    StoreCookie("zero.example.com", "c", std::string("1\0;", 3));
    EXPECT_EQ(StoredCookies("zero.example.com"), "");
}

TEST(HttpFetchWire, ProxyAndCredentials) {
    // The proxy sees the whole address in the request line; credentials alone add no header until asked.
    LoopbackHttpServer proxy(answer("via proxy"));
    FetchOptions o;
    o.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(HttpFetch("http://gateway.invalid:8080/link.asp?C=3", o), "via proxy");
    EXPECT_EQ(proxy.lastRequest().target, "http://gateway.invalid:8080/link.asp?C=3");
    // Through the proxy, Host keeps the address's own name and port, not the proxy's.
    EXPECT_EQ(proxy.lastRequest().header("Host"), "gateway.invalid:8080");

    LoopbackHttpServer server(answer("plain"));
    FetchOptions creds;
    creds.userName = "u";
    creds.password = "p";
    // A proxy made only of blanks counts as no proxy, so the request goes straight to the server.
    creds.proxy = "   ";
    EXPECT_EQ(HttpFetch(server.baseUrl(), creds), "plain");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "");
}

// A closed port, an empty address and an address without a scheme all return an empty body, and
// the returned headers stay empty.
TEST(HttpFetchWire, UnreachableOrEmptyAddressGivesNothing) {
    FetchReturns returns;
    EXPECT_EQ(HttpFetch("http://127.0.0.1:" + std::to_string(tk::test::unusedPort()) + "/", {}, &returns), "");
    EXPECT_EQ(returns.headers, "");
    EXPECT_EQ(HttpFetch(""), "");
    EXPECT_EQ(HttpFetch("link.asp?C=3"), "");
}

TEST(HttpFetchTimeout, SilentServerOffTheGuiThread) {
    // The third reply field makes the server never answer.
    LoopbackHttpServer silent([](const HttpRequest&) { return HttpReply{{}, {}, true}; });
    LoopbackHttpServer normal(answer("fine"));
    FetchOptions o;
    o.timeoutSeconds = 1;
    FetchReturns returns;
    EXPECT_EQ(HttpFetch(silent.baseUrl(), o, &returns), "");
    EXPECT_EQ(returns.headers, "");
    // The next fetch succeeds even while the timed-out worker is still ending.
    EXPECT_EQ(HttpFetch(normal.baseUrl(), o), "fine");
    EXPECT_TRUE(workersSettle());
}

// Timer ticks during the blocking call show that HttpFetch keeps the event loop running on the GUI
// thread while it waits.
TEST(HttpFetchTimeout, SilentServerOnTheGuiThreadKeepsEventsFlowing) {
    GuiThread gui;
    LoopbackHttpServer silent([](const HttpRequest&) { return HttpReply{{}, {}, true}; });
    LoopbackHttpServer normal(answer("fine"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    FetchOptions o;
    o.timeoutSeconds = 1;
    EXPECT_EQ(HttpFetch(silent.baseUrl(), o), "");
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(HttpFetch(normal.baseUrl(), o), "fine");
    EXPECT_TRUE(workersSettle());
}

// Key and mouse input restarts the one-second limit, so an answer that takes about 3 s still
// arrives.
TEST(HttpFetchTimeout, WindowInputRestartsTheWait) {
    GuiThread gui;
    std::atomic<bool> release{false};
    LoopbackHttpServer slow([&](const HttpRequest&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return HttpReply{"late", {}};
    });
    // Input arrives every 100 ms; the server answers only after 3 s of it, three times the limit.
    QObject receiver;
    int posted = 0;
    QTimer input;
    QObject::connect(&input, &QTimer::timeout, [&] {
        // postEvent takes ownership of each event. Odd counts post KeyPress and even counts post
        // MouseMove.
        QCoreApplication::postEvent(&receiver, new QEvent(++posted % 2 ? QEvent::KeyPress : QEvent::MouseMove));
        if (posted == 30) release = true;
    });
    input.start(100);
    FetchOptions o;
    o.timeoutSeconds = 1;
    const std::string body = HttpFetch(slow.baseUrl(), o);
    // Set again in case the fetch returned early, so the server's handler loop can end.
    release = true;
    EXPECT_EQ(body, "late");
    EXPECT_GE(posted, 30);
    EXPECT_TRUE(workersSettle());
}

// The single-shot timer fires inside the outer call's event loop. The inner fetch finishes there
// and then releases the slow server, so each call must still receive its own body.
TEST(HttpFetchTimeout, NestedCallsOnTheGuiThreadEachGetTheirOwnAnswer) {
    GuiThread gui;
    std::atomic<bool> release{false};
    LoopbackHttpServer slow([&](const HttpRequest&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return HttpReply{"outer", {}};
    });
    LoopbackHttpServer quick(answer("inner"));
    std::string inner;
    QTimer::singleShot(50, [&] {
        inner = HttpFetch(quick.baseUrl());
        release = true;
    });
    EXPECT_EQ(HttpFetch(slow.baseUrl()), "outer");
    EXPECT_EQ(inner, "inner");
}

// The server echoes the request target. Since baseUrl ends in "/", thread 3 must get "/3" back,
// and all eight must match.
TEST(HttpFetchTimeout, CallsFromManyThreadsAtOnce) {
    LoopbackHttpServer server([](const HttpRequest& r) { return HttpReply{r.target, {}}; });
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            if (HttpFetch(server.baseUrl() + std::to_string(i)) == "/" + std::to_string(i)) ++right;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(right, 8);
}

// UrlHost lowercases the host, and with true it keeps ":port" as typed, even the empty one in
// "host:". UrlPath defaults to "/" and keeps the path's letter case. UrlPort is 80, or 443 for
// https, and 0 for an empty port after the colon.
TEST(UrlParts, Table) {
    struct Case { std::string address, host, hostPort, path; int port; };
    const Case cases[] = {
        {"http://GateWay.Example.COM:8080", "gateway.example.com", "gateway.example.com:8080", "/", 8080},
        {"example.com/page", "example.com", "example.com", "/page", 80},
        {"http://127.0.0.1:8080/link.asp?C=3", "127.0.0.1", "127.0.0.1:8080", "/link.asp?C=3", 8080},
        {"http://h/x", "h", "h", "/x", 80},
        {"http://Host/A/b?q=1/2", "host", "host", "/A/b?q=1/2", 80},
        {"http://host:/", "host", "host:", "/", 0},
        {"", "", "", "/", 80},
        {"https://Gate.Example/link.asp", "gate.example", "gate.example", "/link.asp", 443},
        {"HTTPS://h:9443/", "h", "h:9443", "/", 9443},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlHost(c.address), c.host) << c.address;
        EXPECT_EQ(UrlHost(c.address, true), c.hostPort) << c.address;
        EXPECT_EQ(UrlPath(c.address), c.path) << c.address;
        EXPECT_EQ(UrlPort(c.address), c.port) << c.address;
    }
}

// Past the longest address the transports take, an address has no host, so nothing is sent; the page
// fetch and the downloader refuse it too.
TEST(UrlParts, AddressLongerThanTheLimitHasNoHost) {
    const std::string atLimit = "http://h/" + std::string(kMaxUrlLength - 9, 'a');
    EXPECT_EQ(UrlHost(atLimit), "h");
    // One byte over the limit, the address has no host and the helpers fall back to "/" and 80.
    const std::string over = atLimit + "a";
    EXPECT_EQ(UrlHost(over), "");
    EXPECT_EQ(UrlPath(over), "/");
    EXPECT_EQ(UrlPort(over), 80);
    EXPECT_EQ(HttpFetch(over), "");
}

// The table expects the text after the first left up to the next right, where the search for right
// starts after left ("aXbXc" gives "b"). An empty left means the start of the text and an empty
// right means the end. Either one missing gives "".
TEST(TextBetween, Table) {
    struct Case { std::string text, left, right, result; };
    const Case cases[] = {
        {"Set-Cookie: a=1; path=/", "Set-Cookie:", ";", " a=1"},
        {"Set-Cookie: a=1; path=/", "=", ";", "1"},
        {"Set-Cookie: a=1", "=", ";", ""},
        {"abc", "x", "c", ""},
        {"a[b]c[d]", "[", "]", "b"},
        {"a[b]c", "", "]", "a[b"},
        {"a[b]c", "", "x", ""},
        {"a[b]c", "[", "", "b]c"},
        {"a[b]c", "x", "", ""},
        {"aXbXc", "X", "X", "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.result) << c.text << " " << c.left << " " << c.right;
}
