#include "http_front.h"

#include "account_guard.h"
#include "request_framing.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tk::gateway {

// cpp-httplib's request parsing, routing and answer writing, fed from a buffer instead of its own sockets.
class HttpFront::Engine : public httplib::Server {
public:
    using httplib::Server::process_request;
};

namespace {

// One exchange's bytes as the library's stream: reads end where the buffered request ends (the loop never
// hands over less than a whole request), writes collect the answer.
class BufferStream : public httplib::Stream {
public:
    explicit BufferStream(Exchange& ex) : m_ex(ex) {}
    size_t consumed() const { return m_pos; }

    bool is_readable() const override { return m_pos < m_ex.input.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, m_ex.input.size() - m_pos);
        std::memcpy(ptr, m_ex.input.data() + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        m_ex.output.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_ex.peer;
        port = m_ex.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return m_ex.fd; }

private:
    Exchange& m_ex;
    size_t m_pos = 0;
};

HeadFields headFields(const httplib::Request& req) {
    HeadFields head;
    head.lengths = req.get_header_value_count("Content-Length");
    head.length = req.get_header_value("Content-Length");
    head.transferEncoding = req.has_header("Transfer-Encoding");
    head.contentEncoding = req.get_header_value("Content-Encoding");
    return head;
}

// Why the request being handled on this worker is refused before routing, if it is: set while its head is
// read, answered by the pre-routing handler.
thread_local std::optional<HeadRefusal> t_refusal;

// The X-Forwarded-For values in the order they came.
std::vector<std::string> ForwardedFor(const httplib::Headers& headers) {
    std::vector<std::string> values;
    auto [from, to] = headers.equal_range("X-Forwarded-For");
    for (auto it = from; it != to; ++it) values.push_back(it->second);
    return values;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<std::string> FormValue(std::string_view body, std::string_view key) {
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string_view pair = body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return std::nullopt;
}

std::optional<HeadRefusal> RefuseHead(const HeadFields& head, size_t maxBody) {
    if (head.transferEncoding) return HeadRefusal{411, "Transfer-Encoding"};
    if (!head.contentEncoding.empty() && !sameWord(head.contentEncoding, "identity"))
        return HeadRefusal{415, "Content-Encoding"};
    if (head.lengths > 1) return HeadRefusal{400, "several Content-Length headers"};
    if (head.lengths == 1) {
        if (head.length.empty() || head.length.size() > 18 ||
            head.length.find_first_not_of("0123456789") != std::string::npos)
            return HeadRefusal{400, "Content-Length not a number"};
        if (std::stoull(head.length) > maxBody)
            return HeadRefusal{413, "body of " + head.length + " bytes (at most " + std::to_string(maxBody) + ")"};
    }
    return std::nullopt;
}

HttpFront::HttpFront(GatewayService& service, FrontOptions options, RefusalLog& log)
    : m_service(service), m_options(std::move(options)), m_log(log), m_engine(std::make_unique<Engine>()) {
    Engine& svr = *m_engine;
    svr.set_payload_max_length(m_options.loop.maxBody);
    svr.set_keep_alive_timeout((m_options.loop.keepAliveMs + 999) / 1000);
    svr.set_keep_alive_max_count(m_options.loop.maxRequestsPerConnection);
    // Every refusal from the library itself (too large, malformed, unknown path) answers "-1": a query
    // client reads it as no result, an execute client as failure.
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) res.set_content("-1", "text/plain");
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("-1", "text/plain");
    });
    // Runs before the body is read: a head the gateway refuses never has its body read, decoded or inflated.
    const size_t maxBody = m_options.loop.maxBody;
    svr.set_pre_routing_handler([maxBody](const httplib::Request& req, httplib::Response& res) {
        auto refusal = t_refusal ? t_refusal : RefuseHead(headFields(req), maxBody);
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        res.status = refusal->status;
        res.set_header("Connection", "close");
        res.set_content("-1", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });

    svr.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });

    svr.Get(m_options.page, [this](const httplib::Request& req, httplib::Response& res) {
        std::string c = req.get_param_value("C");
        if (c == "4") {
            res.set_content(req.remote_addr, "text/plain");
        } else if (c == "3") {
            res.set_content(std::to_string(m_service.clock()), "text/plain");
        } else {
            res.status = 400;
            res.set_content("-1", "text/plain");
        }
    });

    svr.Post(m_options.page, [this](const httplib::Request& req, httplib::Response& res) {
        auto c = FormValue(req.body, "C");
        auto post = FormValue(req.body, "post");
        if (!c && req.has_param("C")) c = req.get_param_value("C");
        if (!post && req.has_param("post")) post = req.get_param_value("post");
        if (c == "2") {
            res.set_content(m_service.query(post.value_or(""), req.remote_addr), "text/plain");
        } else if (c == "1") {
            res.set_content(m_service.execute(post.value_or(""), req.remote_addr), "text/plain");
        } else {
            res.status = 400;
            res.set_content("-1", "text/plain");
        }
    });

    // Behind a trusted proxy each forwarded client has its own share of the workers, as a peer has.
    m_loop = std::make_unique<ConnectionLoop>(
        m_options.loop, [this](Exchange& ex) { handle(ex); }, m_log,
        [this](const std::string& peer) { return m_options.proxies.contains(peer); },
        [this](const std::string& peer, std::string_view request) {
            std::vector<std::string> forwarded;
            for (std::string_view v : HeaderValues(request, "X-Forwarded-For")) forwarded.emplace_back(v);
            std::string why;
            return LimitKey(m_options.proxies.clientAddress(peer, forwarded, why).value_or(peer));
        });
}

HttpFront::~HttpFront() = default;

void HttpFront::handle(Exchange& ex) {
    BufferStream stream(ex);
    bool closed = false;
    t_refusal.reset();
    const bool ok = m_engine->process_request(stream, ex.lastOnConnection, closed, [&](httplib::Request& req) {
        if (!m_options.proxies.empty()) {
            std::string why;
            auto client = m_options.proxies.clientAddress(ex.peer, ForwardedFor(req.headers), why);
            if (!client) {
                // Taken as the proxy's own address, such a request would share every proof made through it.
                m_log.refused(ex.peer, "http", why);
                t_refusal = HeadRefusal{400, why};
                ex.close = true;
                req.remote_addr = ex.peer;
                return;
            }
            req.remote_addr = *client;
        }
        // The loop has answered "100 Continue" where it was due; a refused body is never asked for.
        req.headers.erase("Expect");
        if (auto refusal = RefuseHead(headFields(req), m_options.loop.maxBody)) {
            // The pre-routing handler answers it; the unread body must not be taken for the next request.
            ex.close = true;
            m_log.refused(req.remote_addr, "http", refusal->reason);
            return;
        }
        // A request without a length has no body; the library would otherwise read to the end of the stream.
        if (!req.has_header("Content-Length")) req.set_header("Content-Length", "0");
    });
    ex.consumed = stream.consumed();
    if (!ok || closed) ex.close = true;
}

int HttpFront::bind(const std::string& host, int port) { return m_loop->bind(host, port); }

bool HttpFront::run() { return m_loop->run(); }

void HttpFront::stop() { m_loop->stop(); }

} // namespace tk::gateway
