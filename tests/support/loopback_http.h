#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// The tests' one loopback HTTP server: a bare HTTP/1.1 listener on 127.0.0.1 with a free port, no library in
// between that would reorder or normalise what goes over the wire. One thread per connection, one request per
// connection. It records every request byte for byte; the handler decides how to answer: a plain reply, bytes
// of its own, parts of a body (ranges), a drop half-way, or silence.
namespace tk::test {

struct HttpRequest {
    std::string raw;    // every byte, request line to the end of the body
    std::string method; // as sent
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers; // in wire order, names as sent
    std::string body;
    bool hasRange = false; // a "Range: bytes=first-[last]" header
    int64_t rangeFirst = 0;
    int64_t rangeLast = -1; // -1: to the end

    std::string headerNames() const;                    // "Host|User-Agent|..." in wire order
    std::string header(const std::string& name) const;  // first value by exact name, "" when absent
};

// A plain answer: "200 OK" with the length, the extra header lines (each ending in "\r\n") and the body.
struct HttpReply {
    std::string body;
    std::string extraHeaders;
    bool never = false; // hold the connection open without answering until the client goes
};

class LoopbackHttpServer;

class HttpConnection {
public:
    HttpConnection(LoopbackHttpServer& server, int fd) : m_server(server), m_fd(fd) {}
    ~HttpConnection();
    bool send(std::string_view bytes);
    void reply(const HttpReply& reply);
    // Reads and drops whatever comes until the client closes or the server stops.
    void holdUntilClientGoes();
    // Leaves the count of open connections before the last write, so that the client, which can only
    // go on after that write, never sees a count that is still about to drop.
    void leaveGauge();
    LoopbackHttpServer& server() { return m_server; }

private:
    LoopbackHttpServer& m_server;
    int m_fd;
    bool m_counted = true;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpConnection&)>;
    using ReplyHandler = std::function<HttpReply(const HttpRequest&)>;

    // The handler is one of: void(const HttpRequest&, HttpConnection&) for full control;
    // HttpReply(const HttpRequest&) for a plain answer; std::string(const std::string& raw) for the answer's
    // bytes as they are.
    template <class F> explicit LoopbackHttpServer(F handler) : LoopbackHttpServer(adapt(std::move(handler)), 0) {}
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); } // no trailing "/"
    std::string baseUrl() const { return base() + "/"; }
    std::string url(std::string_view path) const { return base() + std::string(path); }

    std::vector<HttpRequest> requests() const;
    std::vector<std::string> rawRequests() const;
    HttpRequest lastRequest() const;
    size_t count(const std::string& target) const; // requests seen with this target
    int openConnections() const { return m_open.load(); }
    int maxOpen() const { return m_maxOpen.load(); }
    bool stopping() const { return m_stopping.load(); }
    // Ends the connections that are still open; joins every thread.
    void stop();

private:
    friend class HttpConnection;
    LoopbackHttpServer(Handler handler, int);

    template <class F> static Handler adapt(F f) {
        if constexpr (std::is_invocable_v<F&, const HttpRequest&, HttpConnection&>) {
            return Handler(std::move(f));
        } else if constexpr (std::is_invocable_r_v<HttpReply, F&, const HttpRequest&>) {
            return [f = std::move(f)](const HttpRequest& r, HttpConnection& c) mutable { c.reply(f(r)); };
        } else {
            static_assert(std::is_invocable_r_v<std::string, F&, const std::string&>, "unknown handler");
            return [f = std::move(f)](const HttpRequest& r, HttpConnection& c) mutable {
                c.leaveGauge();
                c.send(f(r.raw));
            };
        }
    }

    void acceptLoop();
    void serve(int fd);

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_open{0};
    std::atomic<int> m_maxOpen{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::vector<int> m_fds;
    std::vector<HttpRequest> m_requests;
};

// Pieces of a raw request text.
std::string RequestLine(const std::string& raw);
std::vector<std::string> HeaderLines(const std::string& raw); // without the request line
std::string RequestBody(const std::string& raw);

// A port on 127.0.0.1 where nothing listens (bound once and closed again).
int unusedPort();

// How ServeBody answers.
struct ServeOptions {
    bool advertiseRanges = true; // "Accept-Ranges: bytes" on every answer
    bool honourRange = true;     // false: a Range request gets the whole body with 200
    bool chunked = false;        // no Content-Length; chunked encoding
    int headStatus = 0;          // non-zero: HEAD gets this status and no length
    int64_t closeAt = -1;        // absolute body offset at which the connection is closed early
    bool stallAtClose = false;   // at closeAt, fall silent (until the server stops) instead of closing
    size_t piece = 16 * 1024;    // bytes per write
    int pieceDelayMs = 0;        // pause between writes
};
// Answers with body, or the part of it that the request's range asks for.
void ServeBody(const HttpRequest& request, HttpConnection& connection, const std::string& body,
               const ServeOptions& options = {});

// Body of n bytes that tells its positions apart.
std::string PatternBody(size_t n, unsigned seed = 1);

} // namespace tk::test
