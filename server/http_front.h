#pragma once
#include "client_address.h"
#include "connection_loop.h"
#include "gateway_service.h"
#include "refusal_log.h"

#include <memory>
#include <optional>
#include <string>

// The HTTP face of the gateway: the page answers "?C=4" and "?C=3" on GET, "C=1" and "C=2" on POST; the root
// answers a short "ok" for the client's internet probe. Requests come in through the gateway's own connection
// loop; cpp-httplib parses each whole request and writes its answer.
namespace tk::gateway {

struct FrontOptions {
    std::string page = "/link.asp";
    LoopOptions loop;
    TrustedProxies proxies;
};

class HttpFront {
public:
    HttpFront(GatewayService& service, FrontOptions options, RefusalLog& log);
    ~HttpFront();

    // Binds and listens; the port actually taken (port 0 picks a free one), or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when it could not run.
    bool run();
    void stop();

    // One buffered request through the library: what a worker does with it.
    void handle(Exchange& exchange);

private:
    class Engine;
    GatewayService& m_service;
    FrontOptions m_options;
    RefusalLog& m_log;
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<ConnectionLoop> m_loop;
};

// "a=1&b=2" to the value of one key (no percent decoding: the gateway's values are hex digits and digits).
std::optional<std::string> FormValue(std::string_view body, std::string_view key);

// Why a request head is refused before its body is read, with the status to answer; nothing when it is fine.
// The client sends one Content-Length and no Transfer-Encoding or Content-Encoding.
struct HeadRefusal {
    int status;
    std::string reason;
};
struct HeadFields {
    size_t lengths = 0;               // Content-Length headers
    std::string length;               // the first one's value
    bool transferEncoding = false;
    std::string contentEncoding;      // empty when absent
};
std::optional<HeadRefusal> RefuseHead(const HeadFields& head, size_t maxBody);

} // namespace tk::gateway
