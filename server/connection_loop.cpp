/*
 * Accepts TCP connections on an epoll loop, reads and frames HTTP requests, and hands each whole
 * request to a pool of worker threads that run the handler. The loop thread keeps m_conns, the
 * per-address connection counts, the busy counts and the waiting queues. Workers get Conn pointers
 * through m_ready and return them through m_done and an eventfd wake, after which the loop
 * releases the worker share and moves the connection on in afterWorker. While a Conn is Working,
 * only its worker touches it, and the loop skips it both for events and in the sweep. A sweep
 * about every 100 ms answers or closes connections whose deadline has passed. bind must succeed
 * before run, and stop sets the stop flag and wakes the loop.
 */
#include "connection_loop.h"

#include "account_guard.h"
#include "request_framing.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tk::gateway {
namespace {

// After the last answer a connection is drained for at most 2 s or 4 MiB, whichever comes first
// (see finish and drain).
constexpr int kDrainMs = 2000;
constexpr size_t kDrainBytes = 4 << 20;

std::string addressText(const sockaddr_storage& ss, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
        port = ntohs(a.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr))
            inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    }
    return text;
}

// Always a 2-byte body "-1" with Connection: close. It is used for refusals at accept, over-long
// heads and read timeouts.
std::string canned(int status, const char* reason) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\n-1";
}

// Sends what the socket takes now. False when the connection is broken.
bool sendSome(int fd, std::string& out) {
    // Sent bytes are erased from the front, so out keeps only the unsent rest. MSG_NOSIGNAL keeps
    // a vanished peer from raising SIGPIPE. Returning true with out non-empty means the socket is
    // full for now, and a send returning 0 counts as broken.
    while (!out.empty()) {
        ssize_t n = ::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    return true;
}

} // namespace

// The loop's state for one connection, owned through unique_ptr in m_conns and keyed by its
// descriptor.
struct ConnectionLoop::Conn {
    // Idle waits between requests, Reading holds part of one, Waiting queues for its client's
    // worker share, Working is with a worker, Writing has unsent output, and Draining reads and
    // drops input after shutdown.
    enum class State { Idle, Reading, Waiting, Working, Writing, Draining };
    int fd = -1;
    std::string peer;
    std::string peerKey; // what the per-address cap counts: the peer, an IPv6 one by its /64
    std::string busyKey; // whose share of the workers the request with them counts against
    int peerPort = 0;
    bool exempt = false; // a trusted proxy: no per-address caps
    // When it last became idle; evictOldestIdle closes the smallest.
    Clock::time_point idleSince{};
    std::string in;  // received, not yet taken by a request
    std::string out; // answers not yet sent
    State state = State::Idle;
    // When sweep acts on it; whether that means a read, keep-alive, write or drain limit depends
    // on the state.
    Clock::time_point deadline{};
    uint32_t events = 0; // what epoll watches; 0 = not registered
    // Close once the answers in out have left.
    bool close = false;
    // recv returned 0: nothing more is read, and the request being handled is marked last.
    bool peerClosed = false;
    // At most one 100 Continue per request; afterWorker resets it.
    bool sentContinue = false;
    // Requests handled so far. 0 marks a connection still on its first request, which is never
    // evicted and is logged when it times out.
    size_t served = 0;
    // Bytes dropped while Draining, held against kDrainBytes.
    size_t drained = 0;
};

// Threads become at least 1. A failed epoll_create1 or eventfd leaves -1, and run then returns
// false.
ConnectionLoop::ConnectionLoop(LoopOptions options, ExchangeHandler handler, RefusalLog& log,
                               std::function<bool(const std::string&)> exempt, ShareKey shareKey)
    : m_options(options), m_handler(std::move(handler)), m_log(log), m_exempt(std::move(exempt)),
      m_shareKey(std::move(shareKey)) {
    m_options.threads = std::max(1, m_options.threads);
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Stops and joins workers in case run did not. run clears m_workers and m_conns itself, so after a
// finished run these loops find nothing.
ConnectionLoop::~ConnectionLoop() {
    {
        std::lock_guard lock(m_queueMutex);
        m_workersStop = true;
    }
    m_queueCv.notify_all();
    for (auto& t : m_workers)
        if (t.joinable()) t.join();
    for (auto& [fd, c] : m_conns) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
    if (m_epoll >= 0) ::close(m_epoll);
}

// Tries each address getaddrinfo returns until one binds and listens; an empty host means every
// local address. IPv6 sockets have V6ONLY cleared, so one "::" socket also takes IPv4 peers.
// Returns the port or -1.
int ConnectionLoop::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
    for (addrinfo* ai = found; ai && m_listen < 0; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1, zero = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (m_options.reusePort) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        if (ai->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, m_options.backlog) == 0)
            m_listen = fd;
        else
            ::close(fd);
    }
    freeaddrinfo(found);
    if (m_listen < 0) return -1;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // The port comes from getsockname, so port 0 reports the one the system picked.
    if (getsockname(m_listen, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return -1;
    int bound = 0;
    addressText(ss, bound);
    return bound;
}

void ConnectionLoop::stop() {
    m_stopping = true;
    wake();
}

// Adds 1 to the eventfd counter, making it readable so that epoll_wait returns; the write's result
// is not needed for that.
void ConnectionLoop::wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

bool ConnectionLoop::run() {
    if (m_listen < 0 || m_epoll < 0 || m_wakeFd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_listen;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &ev) != 0) return false;
    ev.data.fd = m_wakeFd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0) return false;
    // Workers start only once both descriptors are registered, so a failed registration starts
    // none.
    for (int i = 0; i < m_options.threads; ++i) m_workers.emplace_back([this] { worker(); });

    bool ok = true;
    std::vector<epoll_event> events(256);
    Clock::time_point lastSweep = Clock::now();
    while (!m_stopping) {
        // The 100 ms timeout lets the sweep and the accept resumption run even when nothing
        // happens.
        int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 100);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<size_t>(i)].data.fd;
            const uint32_t what = events[static_cast<size_t>(i)].events;
            if (fd == m_listen) {
                acceptAll();
            } else if (fd == m_wakeFd) {
                // One read resets the counter however many wakes came, and the single swap
                // collects every connection finished so far.
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(m_wakeFd, &count, sizeof count);
                std::vector<Conn*> done;
                {
                    std::lock_guard lock(m_queueMutex);
                    done.swap(m_done);
                }
                for (Conn* c : done) {
                    // The share is released before afterWorker, so releaseWorker can already
                    // dispatch a waiting request of the same client.
                    if (!c->busyKey.empty()) releaseWorker(c->busyKey);
                    c->busyKey.clear();
                    afterWorker(*c);
                }
            } else {
                auto it = m_conns.find(fd);
                if (it == m_conns.end()) continue;
                Conn& c = *it->second;
                // Such a connection is unregistered since dispatch, but an event fetched earlier
                // can still name it; its I/O resumes after the worker.
                if (c.state == Conn::State::Working || c.state == Conn::State::Waiting) continue;
                if (c.state == Conn::State::Writing)
                    onWritable(c);
                else if (what & (EPOLLIN | EPOLLHUP | EPOLLERR))
                    onReadable(c);
            }
        }
        const Clock::time_point now = Clock::now();
        // After a descriptor shortage the listening socket is re-added after 100 ms; a failed
        // re-add is tried again on the next pass.
        if (m_acceptPaused && now >= m_acceptResume) {
            ev.events = EPOLLIN;
            ev.data.fd = m_listen;
            if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &ev) == 0) m_acceptPaused = false;
        }
        if (now - lastSweep >= std::chrono::milliseconds(100)) {
            sweep(now);
            lastSweep = now;
        }
    }

    {
        std::lock_guard lock(m_queueMutex);
        m_workersStop = true;
    }
    m_queueCv.notify_all();
    for (auto& t : m_workers) t.join();
    m_workers.clear();
    for (auto& [fd, c] : m_conns) ::close(fd);
    m_conns.clear();
    m_perAddress.clear();
    m_busy.clear();
    m_waiting.clear();
    return ok;
}

// Accepts until the queue is empty. EINTR and ECONNABORTED retry, and any other error ends this
// round.
void ConnectionLoop::acceptAll() {
    while (true) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = accept4(m_listen, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop accepting for a moment instead of spinning on the listening socket.
                epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listen, nullptr);
                m_acceptPaused = true;
                m_acceptResume = Clock::now() + std::chrono::milliseconds(100);
            }
            return;
        }
        int port = 0;
        std::string peer = addressText(ss, port);
        std::string key = LimitKey(peer);
        auto held = m_perAddress.find(key);
        const size_t open = held == m_perAddress.end() ? 0 : held->second;
        const bool exempt = m_exempt && m_exempt(peer);
        // A trusted proxy skips the per-address cap but not the total one. When the key differs
        // from the peer, the refusal names it as a network.
        if (open >= m_options.maxConnectionsPerAddress && !exempt) {
            refuseAtAccept(fd, peer,
                           std::to_string(open) + " connections open from this " +
                               (key == peer ? "address" : "network (" + key + ")"));
            continue;
        }
        // Clients that hold connections open without using them must not lock out a newcomer.
        if (m_conns.size() >= m_options.maxConnections && !evictOldestIdle()) {
            refuseAtAccept(fd, peer, std::to_string(m_conns.size()) + " connections open in all, none idle");
            continue;
        }
        // Answers are small writes: without this each one on a kept-alive connection waits for the peer's
        // delayed acknowledgement.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->peer = std::move(peer);
        c->peerKey = std::move(key);
        c->peerPort = port;
        c->exempt = exempt;
        c->idleSince = Clock::now();
        // A new connection has readTimeoutMs to send its first request, after which sweep closes
        // and logs it.
        c->deadline = c->idleSince + std::chrono::milliseconds(m_options.readTimeoutMs);
        ++m_perAddress[c->peerKey];
        Conn& ref = *c;
        m_conns.emplace(fd, std::move(c));
        watch(ref, EPOLLIN);
    }
}

// Only a kept-alive connection between requests: a new one that has not sent its first request yet is bound
// by the read timeout instead.
bool ConnectionLoop::evictOldestIdle() {
    // Scans every open connection; the cost is paid only at the cap.
    Conn* oldest = nullptr;
    for (auto& [fd, c] : m_conns)
        if (c->state == Conn::State::Idle && c->served > 0 && c->in.empty() &&
            (!oldest || c->idleSince < oldest->idleSince))
            oldest = c.get();
    if (!oldest) return false;
    m_log.refused(oldest->peer, "connect",
                  "idle connection closed for a new one: " + std::to_string(m_conns.size()) + " open in all");
    closeConn(*oldest);
    return true;
}

// One non-blocking try to send the 503; the socket closes at once, and the connection never counts
// in m_perAddress.
void ConnectionLoop::refuseAtAccept(int fd, const std::string& peer, const std::string& reason) {
    m_log.refused(peer, "connect", reason);
    std::string answer = canned(503, "Service Unavailable");
    sendSome(fd, answer);
    ::close(fd);
}

// Zero means unregistered. Moving to or from zero uses ADD or DEL, otherwise MOD, and an unchanged
// set does nothing. Keeping c.events in step is what lets later calls choose the right operation.
void ConnectionLoop::watch(Conn& c, uint32_t events) {
    if (events == c.events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = c.fd;
    if (c.events == 0)
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev);
    else if (events == 0)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    else
        epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
}

// A count reaching zero is erased, so m_perAddress holds only addresses with open connections.
// Erasing destroys the Conn, so callers must not touch c afterwards.
void ConnectionLoop::closeConn(Conn& c) {
    watch(c, 0);
    ::close(c.fd);
    auto held = m_perAddress.find(c.peerKey);
    if (held != m_perAddress.end() && --held->second == 0) m_perAddress.erase(held);
    m_conns.erase(c.fd); // c is gone from here on
}

void ConnectionLoop::onReadable(Conn& c) {
    if (c.state == Conn::State::Draining) return drain(c);
    // Never more than one whole request can need: the rest waits in the socket.
    const size_t cap = m_options.maxHead + m_options.maxBody;
    char buf[16384];
    while (c.in.size() < cap && !c.peerClosed) {
        ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, cap - c.in.size()), 0);
        if (n > 0) {
            c.in.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            c.peerClosed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            break;
        } else {
            closeConn(c);
            return;
        }
    }
    // The first bytes of a new request start the read timeout from now, replacing the keep-alive
    // deadline.
    if (c.state == Conn::State::Idle && !c.in.empty()) {
        c.state = Conn::State::Reading;
        c.deadline = Clock::now() + std::chrono::milliseconds(m_options.readTimeoutMs);
    }
    frameOrWatch(c);
}

void ConnectionLoop::frameOrWatch(Conn& c) {
    if (c.in.empty()) {
        if (c.peerClosed) return closeConn(c);
        watch(c, EPOLLIN);
        return;
    }
    // FrameRequest decides from the buffer and both caps whether a whole request is there.
    const RequestFrame frame = FrameRequest(c.in, m_options.maxHead, m_options.maxBody);
    switch (frame.state) {
    case RequestFrame::State::Ready: dispatch(c); return;
    case RequestFrame::State::HeadTooLarge:
        m_log.refused(c.peer, "http", "request head over " + std::to_string(m_options.maxHead) + " bytes");
        c.out += canned(431, "Request Header Fields Too Large");
        c.close = true;
        c.state = Conn::State::Writing;
        c.deadline = Clock::now() + std::chrono::milliseconds(m_options.writeTimeoutMs);
        onWritable(c);
        return;
    case RequestFrame::State::NeedMore:
        if (c.peerClosed) return closeConn(c);
        // An Expect: 100-continue is answered once per request, and only while more input is
        // needed, by a single non-blocking send.
        if (frame.expectContinue && !c.sentContinue) {
            c.sentContinue = true;
            std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
            sendSome(c.fd, go);
        }
        watch(c, EPOLLIN);
        return;
    }
}

// A whole request goes to the workers, unless its address has its share of them busy already: then it waits
// for one of that address's requests to finish, behind no other address's.
void ConnectionLoop::dispatch(Conn& c) {
    // Unregistered while waiting or with a worker, so no events come for it.
    watch(c, 0);
    // Ordinary peers count by peerKey. For a trusted proxy, shareKey picks the key from the
    // request. An empty key (no shareKey, or shareKey returns empty) means no share limit. With
    // maxBusyPerAddress 2, for example, a third request of one key waits in m_waiting in arrival
    // order.
    std::string key = !c.exempt ? c.peerKey : m_shareKey ? m_shareKey(c.peer, c.in) : std::string();
    if (!key.empty()) {
        size_t& busy = m_busy[key];
        if (busy >= m_options.maxBusyPerAddress) {
            c.state = Conn::State::Waiting;
            m_waiting[key].push_back(c.fd);
            return;
        }
        ++busy;
        c.busyKey = std::move(key);
    }
    c.state = Conn::State::Working;
    {
        std::lock_guard lock(m_queueMutex);
        m_ready.push_back(&c);
    }
    m_queueCv.notify_one();
}

// The freed slot goes to the oldest waiting connection of that key that is still Waiting; entries
// for connections closed since are skipped. dispatch then counts the slot again, so the count is
// unchanged. Empty queues and zero counts are erased.
void ConnectionLoop::releaseWorker(const std::string& key) {
    auto busy = m_busy.find(key);
    if (busy == m_busy.end()) return;
    --busy->second;
    auto waiting = m_waiting.find(key);
    while (waiting != m_waiting.end() && !waiting->second.empty()) {
        const int fd = waiting->second.front();
        waiting->second.pop_front();
        auto it = m_conns.find(fd);
        if (it == m_conns.end() || it->second->state != Conn::State::Waiting) continue;
        if (waiting->second.empty()) m_waiting.erase(waiting);
        dispatch(*it->second);
        return;
    }
    if (waiting != m_waiting.end()) m_waiting.erase(waiting);
    if (busy->second == 0) m_busy.erase(busy);
}

void ConnectionLoop::worker() {
    while (true) {
        Conn* c = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            // Requests are taken in the order dispatch queued them, and the handler runs outside
            // the lock.
            m_queueCv.wait(lock, [&] { return m_workersStop || !m_ready.empty(); });
            if (m_workersStop) return;
            c = m_ready.front();
            m_ready.pop_front();
        }
        Exchange ex;
        ex.input = c->in;
        ex.peer = c->peer;
        ex.peerPort = c->peerPort;
        ex.fd = c->fd;
        // Last when the peer has closed or this request reaches maxRequestsPerConnection: with a
        // limit of 100, the request after 99 served is last.
        ex.lastOnConnection = c->peerClosed || c->served + 1 >= m_options.maxRequestsPerConnection;
        try {
            m_handler(ex);
        } catch (...) {
            ex.consumed = 0;
        }
        // A request that took nothing, or more than there was, leaves nothing to go on with.
        if (ex.consumed == 0 || ex.consumed > c->in.size()) {
            ex.close = true;
            ex.consumed = c->in.size();
        }
        c->in.erase(0, ex.consumed);
        ++c->served;
        c->out += ex.output;
        c->close = c->close || ex.close || ex.lastOnConnection;
        // Most answers leave at once; what the socket does not take now, the loop sends later.
        if (!sendSome(c->fd, c->out)) {
            c->out.clear();
            c->close = true;
        }
        {
            std::lock_guard lock(m_queueMutex);
            // m_done plus the wake is the only way a connection returns to the loop thread.
            m_done.push_back(c);
        }
        wake();
    }
}

// Also reached from onWritable once output has gone. Pending output means Writing; otherwise close
// leads to finish. Otherwise leftover pipelined input is framed at once under the read timeout,
// and an empty buffer waits under keep-alive.
void ConnectionLoop::afterWorker(Conn& c) {
    c.sentContinue = false;
    if (!c.out.empty()) {
        c.state = Conn::State::Writing;
        c.deadline = Clock::now() + std::chrono::milliseconds(m_options.writeTimeoutMs);
        watch(c, EPOLLOUT);
        return;
    }
    if (c.close) return finish(c);
    const bool partial = !c.in.empty();
    c.state = partial ? Conn::State::Reading : Conn::State::Idle;
    if (!partial) c.idleSince = Clock::now();
    c.deadline = Clock::now() + std::chrono::milliseconds(partial ? m_options.readTimeoutMs : m_options.keepAliveMs);
    frameOrWatch(c);
}

// After the last answer the rest of what the peer sends (the unread body of a refused request) is read and
// dropped for a moment before the close, so that the peer sees the answer rather than a reset.
void ConnectionLoop::finish(Conn& c) {
    // SHUT_WR sends the FIN after the answer. If the peer has already closed or shutdown fails,
    // the connection closes at once.
    if (c.peerClosed || ::shutdown(c.fd, SHUT_WR) != 0) return closeConn(c);
    c.state = Conn::State::Draining;
    c.in.clear();
    c.drained = 0;
    c.deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    watch(c, EPOLLIN);
}

void ConnectionLoop::drain(Conn& c) {
    char buf[16384];
    while (true) {
        // Reads until the socket is empty. Past kDrainBytes, at end of stream or on an error it
        // closes, and the 2 s limit is the sweep's.
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.drained += static_cast<size_t>(n);
            if (c.drained > kDrainBytes) return closeConn(c);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        return closeConn(c);
    }
}

void ConnectionLoop::onWritable(Conn& c) {
    // EPOLLOUT stays watched until out empties. A 431 or 408 has close set, so afterWorker ends in
    // finish.
    if (!sendSome(c.fd, c.out)) return closeConn(c);
    if (!c.out.empty()) {
        watch(c, EPOLLOUT);
        return;
    }
    afterWorker(c);
}

void ConnectionLoop::sweep(Clock::time_point now) {
    // Expired descriptors are collected first because closeConn erases from m_conns. Working and
    // Waiting connections have no deadline.
    std::vector<int> expired;
    for (auto& [fd, c] : m_conns)
        if (c->state != Conn::State::Working && c->state != Conn::State::Waiting && now >= c->deadline)
            expired.push_back(fd);
    for (int fd : expired) {
        auto it = m_conns.find(fd);
        if (it == m_conns.end()) continue;
        Conn& c = *it->second;
        // A partial request past its read deadline gets a 408 and closes once that is sent, under
        // a write deadline of its own.
        if (c.state == Conn::State::Reading && !c.close) {
            m_log.refused(c.peer, "http",
                          "request not complete within " + std::to_string(m_options.readTimeoutMs) + " ms");
            c.out += canned(408, "Request Timeout");
            c.close = true;
            c.state = Conn::State::Writing;
            c.deadline = now + std::chrono::milliseconds(m_options.writeTimeoutMs);
            onWritable(c);
        } else {
            // Only a connection that never sent a request is logged; an idle keep-alive, an answer
            // not taken or a finished drain closes silently.
            if (c.state == Conn::State::Idle && c.served == 0)
                m_log.refused(c.peer, "http",
                              "no request within " + std::to_string(m_options.readTimeoutMs) + " ms of connecting");
            closeConn(c); // that, an idle keep-alive, an answer not taken, or the end of a drain
        }
    }
}

} // namespace tk::gateway
