#pragma once
// The client's side of the wire in a few lines, from any loopback address (Linux answers all of 127.0.0.0/8:
// a socket bound to 127.0.0.2 is another machine as far as the gateway can tell), and a raw socket for the
// requests no client would send.
#include "wire/codec.h"
#include "wire/result_table.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tk::test {

inline const std::vector<std::string>& DefaultSymbols() {
    static const std::vector<std::string> symbols = SplitSymbolList("q,k,z,b,x,l,p,u,f,j,c");
    return symbols;
}

inline std::string InsertSql(const std::string& name, const std::string& password, const std::string& email,
                             const std::string& ip = "127.0.0.1") {
    return "INSERT INTO users (`username`,`password`,`email`,`ip`,`zctime`) VALUES ('" + name + "','" + password +
           "','" + email + "','" + ip + "','1700000000')";
}
inline std::string LoginSql(const std::string& name, const std::string& password) {
    return "select * from users where username='" + name + "' and password='" + password + "'";
}
inline std::string RecoverSql(const std::string& name, const std::string& email) {
    return "select * from users where username='" + name + "' and email='" + email + "'";
}
inline std::string ByIdSql(const std::string& id) { return "select * from users where id=" + id; }
inline std::string OnlineSql(const std::string& id, const std::string& key, const std::string& ip = "127.0.0.1") {
    return "update  users set `ip`='" + ip + "',`zx`=1,`zxkey`='" + key + "' where id=" + id;
}
inline std::string OfflineSql(const std::string& id) { return "update  users set `zx`=0  where id=" + id; }
inline std::string PasswordSql(const std::string& id, const std::string& password) {
    return "update  users set `password`='" + password + "'  where id=" + id;
}

// Binds a socket to a source address before it connects.
inline bool BindSource(int fd, const std::string& from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    if (inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1) return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

class Wire {
public:
    // from: the loopback address the requests come from. headers: sent with every request (X-Forwarded-For).
    explicit Wire(int port, std::string from = "127.0.0.1", httplib::Headers headers = {})
        : m_http("127.0.0.1", port) {
        m_http.set_connection_timeout(10);
        m_http.set_read_timeout(30);
        m_http.set_default_headers(std::move(headers));
        m_http.set_socket_options([from](socket_t fd) { BindSource(fd, from); });
    }
    std::optional<int64_t> stamp;
    std::vector<std::string> symbols = DefaultSymbols();

    int lastStatus = 0;
    std::string post(const std::string& body) {
        auto res = m_http.Post("/link.asp", body, "application/x-www-form-urlencoded");
        lastStatus = res ? res->status : 0;
        return res ? res->body : std::string("<no answer>");
    }
    std::string get(const std::string& path) {
        auto res = m_http.Get(path.c_str());
        lastStatus = res ? res->status : 0;
        return res ? res->body : std::string("<no answer>");
    }
    std::string scrambled(std::string_view sql) { return Scramble(SymbolEncode(sql, symbols), stamp); }
    std::string plainQuery(std::string_view sql) {
        return Unscramble(post("C=2&post=" + scrambled(sql)), stamp.has_value());
    }
    ResultTable query(std::string_view sql) { return ShapeAnswer(plainQuery(sql)); }
    std::string execute(std::string_view sql) { return post("C=1&post=" + scrambled(sql)); }

private:
    httplib::Client m_http;
};

// A plain TCP connection to the gateway from a chosen loopback address.
class RawConnection {
public:
    RawConnection(int port, const std::string& from = "127.0.0.2") {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || !BindSource(m_fd, from)) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    // Tells the gateway that nothing more comes (the write side's FIN).
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }
    // What arrives within timeoutMs, up to the peer's close; closed() tells whether it closed.
    std::string receive(int timeoutMs, size_t enough = std::string::npos) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < enough) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    // One whole answer (head and a Content-Length body) within timeoutMs; what came of it when it did not
    // come whole.
    std::string answer(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const size_t head = m_buffer.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                const size_t at = m_buffer.find("Content-Length: ");
                if (at != std::string::npos && at < head) length = std::stoul(m_buffer.substr(at + 16));
                if (m_buffer.size() >= head + 4 + length) {
                    std::string one = m_buffer.substr(0, head + 4 + length);
                    m_buffer.erase(0, one.size());
                    return one;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (m_closed || left.count() <= 0) break;
            m_buffer += receive(static_cast<int>(left.count()), 1);
        }
        std::string partial;
        partial.swap(m_buffer);
        return partial;
    }
    bool closed() const { return m_closed; }
    // Whether the gateway has closed the connection within timeoutMs.
    bool closedWithin(int timeoutMs) {
        receive(timeoutMs);
        return m_closed;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    std::string m_buffer;
};

// The status code of a raw answer ("HTTP/1.1 413 ..." gives 413); 0 when there is none.
inline int StatusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}
inline std::string BodyOf(const std::string& answer) {
    const size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

} // namespace tk::test
