// Where a request ends in the bytes a connection has sent so far, and whose request it is behind a proxy.
#include "account_guard.h"
#include "client_address.h"
#include "http_front.h"
#include "request_framing.h"

#include <gtest/gtest.h>

using namespace tk::gateway;

namespace {
using State = RequestFrame::State;
constexpr size_t kHead = 256, kBody = 64;
} // namespace

TEST(FrameRequest, WaitsForTheWholeRequestAndNoMore) {
    const std::string get = "GET /link.asp?C=4 HTTP/1.1\r\nHost: g\r\n\r\n";
    const std::string post = "POST /link.asp HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    constexpr size_t kAll = std::string::npos; // the whole of the bytes
    struct Case {
        std::string bytes;
        State state;
        size_t length;
        bool expectContinue;
    };
    const std::vector<Case> cases = {
        {"", State::NeedMore, 0, false},
        {"GET /link.asp?C=4 HTTP/1.1\r\nHost: g\r\n", State::NeedMore, 0, false},
        {get, State::Ready, get.size(), false},
        {get + get, State::Ready, get.size(), false}, // pipelined: one at a time
        {post, State::NeedMore, 0, false},
        {post + "C=4&", State::NeedMore, 0, false},
        {post + "C=4&x", State::Ready, post.size() + 5, false},
        {post + "C=4&xGET", State::Ready, post.size() + 5, false},
        // Lines that do not end in CR LF are skipped, as the library skips them: the head has not ended.
        {"GET / HTTP/1.1\r\nHost: g\n\n", State::NeedMore, 0, false},
        {"GET / HTTP/1.1\r\nContent-Length: 5\n\r\n", State::Ready, kAll, false},
        // Header names in any letter case, values after blanks; a header without a value does not count.
        {"POST / HTTP/1.1\r\ncontent-LENGTH: \t 2\r\n\r\nab", State::Ready, kAll, false},
        {"POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", State::Ready, kAll, false},
        // Heads the worker refuses are ready at once, their bodies never waited for.
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n", State::Ready, 47, false},
        {"POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n", State::Ready, kAll, false},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::Ready, kAll, false},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nx", State::Ready, 57, false},
        {"POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\nx", State::Ready, 39, false},
        {"POST / HTTP/1.1\r\nContent-Length: 64\r\n\r\n", State::NeedMore, 0, false},
        // A client that waits for "100 Continue" is told to go on once its head is whole.
        {"POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 2\r\n\r\n", State::NeedMore, 0, true},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nab", State::Ready, kAll, false},
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n", State::NeedMore, 0, false},
        // No end of the head within the limit.
        {"GET /" + std::string(kHead, 'a'), State::HeadTooLarge, 0, false},
        {"GET / HTTP/1.1\r\nX: " + std::string(kHead, 'b') + "\r\n\r\n", State::HeadTooLarge, 0, false},
        {std::string(kHead - 1, '\n'), State::NeedMore, 0, false},
    };
    for (const Case& c : cases) {
        const RequestFrame f = FrameRequest(c.bytes, kHead, kBody);
        EXPECT_EQ(f.state, c.state) << c.bytes;
        if (c.state == State::Ready) {
            EXPECT_EQ(f.length, c.length == kAll ? c.bytes.size() : c.length) << c.bytes;
        }
        EXPECT_EQ(f.expectContinue, c.expectContinue) << c.bytes;
    }
}

TEST(RefuseHead, OnlyOneDecimalLengthWithinTheLimitAndNoEncoding) {
    struct Case {
        HeadFields head;
        int status; // 0 = fine
    };
    const std::vector<Case> cases = {
        {{0, "", false, ""}, 0},
        {{1, "64", false, ""}, 0},
        {{1, "64", false, "identity"}, 0},
        {{1, "64", false, "IDENTITY"}, 0},
        {{1, "65", false, ""}, 413},
        {{1, "999999999999999999", false, ""}, 413},
        {{1, "9999999999999999999", false, ""}, 400},
        {{1, "-1", false, ""}, 400},
        {{1, " 5", false, ""}, 400},
        {{2, "5", false, ""}, 400},
        {{0, "", true, ""}, 411},
        {{1, "5", true, "gzip"}, 411},
        {{1, "5", false, "gzip"}, 415},
        {{1, "5", false, "br"}, 415},
        {{1, "5", false, "identity, gzip"}, 415},
    };
    for (const Case& c : cases) {
        auto refusal = RefuseHead(c.head, 64);
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.head.length << " " << c.head.contentEncoding;
    }
}

TEST(TrustedProxies, AddressesNetworksAndTheRightmostStranger) {
    TrustedProxies proxies;
    std::string error;
    for (const char* spec : {"127.0.0.2", "10.0.0.0/8", "192.168.1.0/25", "2001:db8::/32", "::1"})
        ASSERT_TRUE(proxies.add(spec, error)) << spec << ": " << error;
    for (const char* bad : {"", "localhost", "10.0.0.0/", "10.0.0.0/33", "::/129", "1.2.3.4/x", "1.2.3"})
        EXPECT_FALSE(proxies.add(bad, error)) << bad;

    struct Member {
        const char* address;
        bool trusted;
    };
    for (const Member& m : {Member{"127.0.0.2", true}, Member{"127.0.0.3", false}, Member{"10.255.0.1", true},
                            Member{"11.0.0.1", false}, Member{"192.168.1.127", true}, Member{"192.168.1.128", false},
                            Member{"2001:db8:ffff::1", true}, Member{"2001:db9::1", false}, Member{"::1", true},
                            Member{"::ffff:10.0.0.1", true}, Member{"junk", false}})
        EXPECT_EQ(proxies.contains(m.address), m.trusted) << m.address;

    // client "": refused (400), never taken as the proxy's own address.
    struct Case {
        std::string peer;
        std::vector<std::string> forwarded;
        std::string client;
    };
    const std::vector<Case> cases = {
        {"203.0.113.1", {"198.51.100.1"}, "203.0.113.1"},
        {"203.0.113.1", {"unknown"}, "203.0.113.1"},
        {"127.0.0.2", {"198.51.100.1"}, "198.51.100.1"},
        {"127.0.0.2", {" 198.51.100.1 , 198.51.100.2 "}, "198.51.100.2"},
        {"127.0.0.2", {"198.51.100.1", "10.0.0.5"}, "198.51.100.1"},
        {"127.0.0.2", {"[2001:db9::5]"}, "2001:db9::5"},
        {"127.0.0.2", {"198.51.100.7:5123"}, "198.51.100.7"},
        {"127.0.0.2", {"[2001:db8::7]:443"}, "2001:db8::7"},
        {"127.0.0.2", {"2001:db9::8"}, "2001:db9::8"},
        {"127.0.0.2", {"[::ffff:198.51.100.9]:80"}, "198.51.100.9"},
        {"127.0.0.2", {"198.51.100.1, 198.51.100.2:8080"}, "198.51.100.2"},
        {"127.0.0.2", {"junk, 198.51.100.3"}, "198.51.100.3"}, // only the entry taken must be an address
        {"127.0.0.2", {"10.0.0.5, 127.0.0.2"}, "10.0.0.5"},    // all trusted: the leftmost
        {"127.0.0.2", {"unknown"}, ""},
        {"127.0.0.2", {"198.51.100.1, unknown"}, ""},
        {"127.0.0.2", {"unknown, 10.0.0.5"}, ""},
        {"127.0.0.2", {""}, ""},
        {"127.0.0.2", {"198.51.100.1,"}, ""},
        {"127.0.0.2", {}, ""},
        {"127.0.0.2", {"198.51.100.7:"}, ""},
        {"127.0.0.2", {"198.51.100.7:123456"}, ""},
        {"127.0.0.2", {"[198.51.100.7]"}, ""},
        {"127.0.0.2", {"[2001:db8::7"}, ""},
        {"127.0.0.2", {"[2001:db8::7]x"}, ""},
        {"127.0.0.2", {"proxy.example.com:80"}, ""},
        {"127.0.0.2", {"_hidden"}, ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(proxies.clientAddress(c.peer, c.forwarded, why).value_or(""), c.client)
            << c.peer << " " << (c.forwarded.empty() ? "(none)" : c.forwarded[0]);
        EXPECT_EQ(why.empty(), !c.client.empty()) << why;
    }
    // What the caps and limits count by: an IPv6 subscriber's whole /64 is one.
    EXPECT_EQ(LimitKey("2001:db8:1:2::5"), "2001:db8:1:2::/64");
    EXPECT_EQ(LimitKey("2001:db8:1:2:ffff:ffff:ffff:ffff"), "2001:db8:1:2::/64");
    EXPECT_EQ(LimitKey("2001:db8:1:3::5"), "2001:db8:1:3::/64");
    EXPECT_EQ(LimitKey("203.0.113.7"), "203.0.113.7");
    EXPECT_EQ(NormalAddress("::FFFF:1.2.3.4"), "1.2.3.4");
    EXPECT_EQ(NormalAddress("2001:DB8:0:0::1"), "2001:db8::1");
    EXPECT_FALSE(NormalAddress("1.2.3.4\n"));
}
