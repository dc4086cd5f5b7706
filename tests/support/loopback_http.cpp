/*
 * Implements the loopback test server. One accept thread polls the listening socket in 50 ms steps
 * and starts a thread per connection; that thread reads until parse() finds a whole request,
 * records it under m_mutex, then passes it with an HttpConnection to the handler. HttpConnection
 * writes the answer and keeps the shared open-connection gauge: acceptLoop raises it, and each
 * connection lowers it once, before its last write or on destruction. stop() sets the stopping
 * flag, joins the accept thread, shuts down the sockets still open so blocked threads wake, and
 * joins them. ServeBody and PatternBody build range-aware, chunked or cut-short answers.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tk::test {

namespace {

// Counted from the start of serve(), not reset by partial reads.
constexpr int kReadLimitMs = 5000; // a client that sends less than a whole request is given up after this

// Port 0 lets the kernel pick a free port, written to *port; returns the descriptor, or -1 when
// bind or listen fails.
int listenLoopback(int* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0) {
        ::close(fd);
        return -1;
    }
    // getsockname reads back the port the kernel chose.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// True when any poll event arrives within ms milliseconds; a timeout or a poll error gives false.
bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
}

// Strips leading spaces and tabs and trailing spaces, tabs, CR and LF; all-blank input gives an
// empty string. Example: "  42\r" gives "42".
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// True once buffer holds a whole request (head and Content-Length body); fills req then.
bool parse(const std::string& buffer, HttpRequest& req) {
    // Nothing is parsed until the blank line ending the head has arrived; the head is parsed again
    // from the start on each call, so req is rewritten as more bytes arrive.
    const size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::string head = buffer.substr(0, end);
    const size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t sp1 = requestLine.find(' ');
    const size_t sp2 = requestLine.find(' ', sp1 + 1);
    req.method = requestLine.substr(0, sp1);
    // The target is the text between the first two spaces; with no space at all it is empty.
    req.target = sp1 == std::string::npos ? std::string() : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.headers.clear();
    size_t contentLength = 0;
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t next = head.find("\r\n", pos);
        if (next == std::string::npos) next = head.size();
        const std::string line = head.substr(pos, next - pos);
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : trim(line.substr(colon + 1));
        // A later Content-Length header overrides an earlier one; a non-numeric value gives 0.
        if (strcasecmp(name.c_str(), "Content-Length") == 0) contentLength = std::strtoul(value.c_str(), nullptr, 10);
        // Only "bytes=first-[last]" with a non-empty first is taken: "bytes=100-" gives first 100
        // and last -1, while the suffix form "bytes=-500" is ignored.
        if (strcasecmp(name.c_str(), "Range") == 0 && value.rfind("bytes=", 0) == 0) {
            const std::string spec = value.substr(6);
            const size_t dash = spec.find('-');
            if (dash != std::string::npos && dash > 0) {
                req.hasRange = true;
                req.rangeFirst = std::stoll(spec.substr(0, dash));
                const std::string last = spec.substr(dash + 1);
                req.rangeLast = last.empty() ? -1 : std::stoll(last);
            }
        }
        req.headers.emplace_back(name, value);
        pos = next + 2;
    }
    // Waits for the whole body: with the blank line at offset 40 and Content-Length 10, 54 bytes
    // are needed (head, 4 separator bytes, body). Bytes past that are left out of raw.
    if (buffer.size() < end + 4 + contentLength) return false;
    req.body = buffer.substr(end + 4, contentLength);
    req.raw = buffer.substr(0, end + 4 + contentLength);
    return true;
}

} // namespace

std::string HttpRequest::headerNames() const {
    std::string out;
    for (const auto& [name, value] : headers) out += (out.empty() ? "" : "|") + name;
    return out;
}

// Matching is case-sensitive, unlike the Content-Length and Range detection in parse().
std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (n == name) return v;
    return {};
}

// Lowers the gauge when no send path did, so every accepted connection is counted out once.
HttpConnection::~HttpConnection() {
    leaveGauge();
}

// Loops because send may write only part; MSG_NOSIGNAL turns a closed peer into a false return
// instead of SIGPIPE.
bool HttpConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A "never" reply keeps the gauge up while the connection is held, so openConnections() still
// counts it.
void HttpConnection::reply(const HttpReply& reply) {
    if (reply.never) {
        holdUntilClientGoes();
        return;
    }
    leaveGauge();
    send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n" + reply.extraHeaders +
         "Connection: close\r\n\r\n" + reply.body);
}

// Polls in 50 ms steps so that stop() is noticed; recv returning 0 (the client closed) or an error
// ends the hold.
void HttpConnection::holdUntilClientGoes() {
    char chunk[4096];
    while (!m_server.stopping()) {
        if (!readable(m_fd, 50)) continue;
        if (::recv(m_fd, chunk, sizeof chunk, 0) <= 0) break;
    }
}

// The flag makes repeated calls harmless; the decrement reaches the server's counter through the
// friend declaration.
void HttpConnection::leaveGauge() {
    if (m_counted) {
        m_counted = false;
        --m_server.m_open;
    }
}

// The int parameter only tells this constructor apart from the template one. The listening socket
// exists before the accept thread starts, so port() is set once construction returns.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, int) : m_handler(std::move(handler)) {
    m_listen = listenLoopback(&m_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop();
}

std::vector<HttpRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> LoopbackHttpServer::rawRequests() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const HttpRequest& r : m_requests) out.push_back(r.raw);
    return out;
}

HttpRequest LoopbackHttpServer::lastRequest() const {
    std::lock_guard lock(m_mutex);
    return m_requests.empty() ? HttpRequest{} : m_requests.back();
}

size_t LoopbackHttpServer::count(const std::string& target) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const HttpRequest& r : m_requests) n += r.target == target;
    return n;
}

void LoopbackHttpServer::stop() {
    // exchange makes any later call return at once.
    if (m_stopping.exchange(true)) return;
    // The accept thread is joined before the listener closes, so it never polls a closed
    // descriptor.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listen >= 0) ::close(m_listen);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // Shutdown under the lock wakes connection threads blocked in recv or send; they are
        // joined outside it because serve() takes the lock on its way out.
        for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_threads);
    }
    for (auto& t : threads) t.join();
}

void LoopbackHttpServer::acceptLoop() {
    while (!m_stopping) {
        if (m_listen < 0 || !readable(m_listen, 50)) continue;
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The descriptor and thread are recorded under the lock that stop() takes, so stop() sees
        // every started thread. The loop raises m_maxOpen to the new count unless an equal or
        // higher value is already there.
        std::lock_guard lock(m_mutex);
        const int open = ++m_open;
        int seen = m_maxOpen.load();
        while (open > seen && !m_maxOpen.compare_exchange_weak(seen, open)) {
        }
        m_fds.push_back(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

// One request per connection: bytes are read until parse() succeeds, the peer closes, the server
// stops or kReadLimitMs passes; an incomplete request is neither recorded nor handled.
void LoopbackHttpServer::serve(int fd) {
    std::string buffer;
    HttpRequest req;
    bool complete = false;
    char chunk[4096];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
    while (!m_stopping && !complete && std::chrono::steady_clock::now() < giveUp) {
        if (!readable(fd, 50)) continue;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        complete = parse(buffer, req);
    }
    {
        // The connection lives only in this block, so its destructor lowers the gauge before the
        // descriptor is removed and closed. The request is recorded before the handler runs, so
        // tests can see it while the answer is still pending.
        HttpConnection connection(*this, fd);
        if (complete) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req);
            }
            m_handler(req, connection);
        }
    }
    // Removing the descriptor under the lock before closing it keeps stop() from shutting down a
    // number the system may already have handed out again; SHUT_WR sends the end of stream after
    // the answer.
    std::lock_guard lock(m_mutex);
    m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

// Everything before the first CRLF, or the whole text when there is none.
std::string RequestLine(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }

// Collects the lines after the request line; stops at the empty line ending the head or at a line
// without a closing CRLF.
std::vector<std::string> HeaderLines(const std::string& raw) {
    std::vector<std::string> lines;
    size_t pos = raw.find("\r\n");
    const size_t end = raw.find("\r\n\r\n");
    if (pos == std::string::npos) return lines;
    pos += 2;
    while (pos < raw.size() && (end == std::string::npos || pos <= end)) {
        size_t next = raw.find("\r\n", pos);
        if (next == std::string::npos || next == pos) break;
        lines.push_back(raw.substr(pos, next - pos));
        pos = next + 2;
    }
    return lines;
}

// Everything after the blank line; empty when the head never ends.
std::string RequestBody(const std::string& raw) {
    const size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// The socket is closed before returning, so the port is only known to be free at that moment.
int unusedPort() {
    int port = 0;
    int fd = listenLoopback(&port);
    if (fd >= 0) ::close(fd);
    return port;
}

void ServeBody(const HttpRequest& req, HttpConnection& conn, const std::string& body, const ServeOptions& opt) {
    const int64_t size = static_cast<int64_t>(body.size());
    std::string head;
    if (req.method == "HEAD") {
        // headStatus replaces the usual headers with that status and a zero length.
        if (opt.headStatus) {
            head = "HTTP/1.1 " + std::to_string(opt.headStatus) +
                   " Nope\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            head = "HTTP/1.1 200 OK\r\n";
            if (!opt.chunked) head += "Content-Length: " + std::to_string(size) + "\r\n";
            if (opt.advertiseRanges) head += "Accept-Ranges: bytes\r\n";
            head += "Connection: close\r\n\r\n";
        }
        conn.leaveGauge();
        conn.send(head);
        return;
    }
    // last is clamped to size-1: a size of 1000 and bytes=900-2000 give 900-999 with
    // Content-Length 100. A first at or past the end, or after last, gets 416.
    int64_t first = 0, last = size - 1;
    bool partial = false;
    if (req.hasRange && opt.honourRange) {
        first = req.rangeFirst;
        last = req.rangeLast < 0 ? size - 1 : std::min(req.rangeLast, size - 1);
        if (first >= size || first > last) {
            conn.leaveGauge();
            conn.send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        partial = true;
    }
    head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (partial)
        head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(size) + "\r\n";
    if (opt.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(last - first + 1) + "\r\n";
    if (opt.advertiseRanges) head += "Accept-Ranges: bytes\r\n";
    head += "Connection: close\r\n\r\n";
    // An empty, unchunked body has no further write, so the gauge drops before the head.
    if (size == 0 && !opt.chunked) conn.leaveGauge();
    if (!conn.send(head)) return;
    int64_t at = first;
    while (at <= last) {
        if (conn.server().stopping()) return;
        int64_t n = std::min<int64_t>(static_cast<int64_t>(opt.piece), last - at + 1);
        bool cut = false;
        // closeAt cuts the write that would cross it: with piece 16384, at 0 and closeAt 10000,
        // 10000 bytes go out, then the answer stops (or stalls under stallAtClose) without a final
        // chunk.
        if (opt.closeAt >= 0 && at + n > opt.closeAt) {
            n = std::max<int64_t>(0, opt.closeAt - at);
            cut = true;
        }
        std::string out = body.substr(static_cast<size_t>(at), static_cast<size_t>(n));
        if (opt.chunked && n > 0) {
            char len[32];
            std::snprintf(len, sizeof len, "%llx\r\n", static_cast<unsigned long long>(n));
            out = len + out + "\r\n";
        }
        // The gauge drops before the last data write of a Content-Length answer; a cut answer
        // never counts as last, which leaves the drop to the destructor.
        const bool lastWrite = !cut && at + n > last;
        if (lastWrite && !opt.chunked) conn.leaveGauge();
        if (!out.empty() && !conn.send(out)) return;
        at += n;
        if (cut) {
            while (opt.stallAtClose && !conn.server().stopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        if (opt.pieceDelayMs > 0 && at <= last)
            for (int waited = 0; waited < opt.pieceDelayMs && !conn.server().stopping(); waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The zero-length chunk is the last write of a chunked answer.
    if (opt.chunked) {
        conn.leaveGauge();
        conn.send("0\r\n\r\n");
    }
}

// Each byte is the top 8 bits of the next state of a linear congruential sequence started from the
// seed, so the same n and seed always give the same bytes.
std::string PatternBody(size_t n, unsigned seed) {
    std::string body(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        body[i] = static_cast<char>(x >> 24);
    }
    return body;
}

} // namespace tk::test
