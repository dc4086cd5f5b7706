#pragma once
#include "refusal_log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// The gateway's own accept loop, in front of cpp-httplib's request handling. Debian's cpp-httplib 0.11 hands
// every accepted socket to a worker thread that then waits on it (idle keep-alive and trickling clients hold
// the whole pool), compiles in a backlog of 5 and leaves TCP_NODELAY off. Here one thread accepts and reads
// every connection without blocking: it refuses connections over the caps at once, buffers each request until
// all of it has arrived (within a deadline), and only then gives it to a worker, which never waits on the
// network. Idle, trickling and oversized clients therefore cost a buffer, never a worker; and no address keeps
// more than its share of the workers busy (with requests that wait on the database, say), so another
// address's request always finds one.
namespace tk::gateway {

struct LoopOptions {
    // Workers wait only on the database, never on the network, so a few do; more only contend for its lock.
    int threads = std::max(4, static_cast<int>(std::thread::hardware_concurrency()));
    int backlog = 512;
    size_t maxConnections = 1000;          // open connections in all; at the cap the oldest idle one goes
    size_t maxConnectionsPerAddress = 64;  // open connections of one peer address, an IPv6 peer counted by its
                                           // /64 (a trusted proxy is exempt)
    size_t maxBusyPerAddress = 2;          // workers one client may keep busy at once: a peer address (/64),
                                           // or behind a trusted proxy the address it forwards for
    size_t maxHead = 8192;                 // request line and headers
    size_t maxBody = 65536;
    int readTimeoutMs = 5000;              // from a request's first byte to its last, and for a new connection
    int keepAliveMs = 5000;                // between requests on one connection
    int writeTimeoutMs = 5000;             // for an answer the peer does not take
    size_t maxRequestsPerConnection = 100000; // then "Connection: close"
    bool reusePort = false;                // SO_REUSEPORT: several gateway processes share one port
};

// One buffered request on its way through a worker.
struct Exchange {
    std::string_view input;    // the connection's buffered bytes, starting with one whole request
    std::string peer;          // peer address as text (IPv4-mapped IPv6 addresses as IPv4)
    int peerPort = 0;
    int fd = -1;
    bool lastOnConnection = false; // answer with "Connection: close"
    // Set by the handler:
    size_t consumed = 0;       // bytes of input the request took
    std::string output;        // the answer
    bool close = false;        // close the connection after the answer
};
using ExchangeHandler = std::function<void(Exchange&)>;

// Whose share of the workers a whole request of an exempt peer counts against: given the peer and the
// request's head, the forwarded client's key (LimitKey).
using ShareKey = std::function<std::string(const std::string& peer, std::string_view request)>;

class ConnectionLoop {
public:
    // exempt: peers to which the per-address cap does not apply (a reverse proxy speaks for many clients);
    // shareKey: whom their requests count against (without one, the proxy's requests count against nobody).
    ConnectionLoop(LoopOptions options, ExchangeHandler handler, RefusalLog& log,
                   std::function<bool(const std::string&)> exempt = {}, ShareKey shareKey = {});
    ~ConnectionLoop();
    ConnectionLoop(const ConnectionLoop&) = delete;
    ConnectionLoop& operator=(const ConnectionLoop&) = delete;

    // Binds and listens with the options' backlog; the port taken (port 0 picks one), or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); false when it could not run.
    bool run();
    // From any thread, also before run().
    void stop();

private:
    struct Conn;
    using Clock = std::chrono::steady_clock;

    void acceptAll();
    void refuseAtAccept(int fd, const std::string& peer, const std::string& reason);
    void onReadable(Conn& c);
    void onWritable(Conn& c);
    void afterWorker(Conn& c);
    void frameOrWatch(Conn& c);
    void dispatch(Conn& c);
    void releaseWorker(const std::string& key);
    // At the total cap: closes the kept-alive connection that has been idle longest; false when none is.
    bool evictOldestIdle();
    void watch(Conn& c, uint32_t events);
    void closeConn(Conn& c);
    void finish(Conn& c);
    void drain(Conn& c);
    void sweep(Clock::time_point now);
    void worker();
    void wake();

    LoopOptions m_options;
    ExchangeHandler m_handler;
    RefusalLog& m_log;
    std::function<bool(const std::string&)> m_exempt;
    ShareKey m_shareKey;

    int m_listen = -1;
    int m_epoll = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    bool m_acceptPaused = false;
    Clock::time_point m_acceptResume{};

    std::unordered_map<int, std::unique_ptr<Conn>> m_conns; // by descriptor; the loop thread's alone
    std::unordered_map<std::string, size_t> m_perAddress; // open connections, by LimitKey of the peer
    std::unordered_map<std::string, size_t> m_busy;       // requests with the workers, by client key
    std::unordered_map<std::string, std::deque<int>> m_waiting; // whole requests waiting for their turn

    // Ready requests to the workers, and finished ones back to the loop.
    std::mutex m_queueMutex;
    std::condition_variable m_queueCv;
    std::deque<Conn*> m_ready;
    std::vector<Conn*> m_done;
    bool m_workersStop = false;
    std::vector<std::thread> m_workers;
};

} // namespace tk::gateway
