/*
 * Stands in for the gateway in client tests, answering through m_server's callback. Targets ending
 * "?C=4" get the set IP and "?C=3" the next clock text. Other POST bodies are unscrambled, decoded
 * into Statements, recorded, and answered by the Answer callback. The setters and statements()
 * share state with handle under m_lock.
 */
#include "support/fake_gateway.h"

#include "wire/codec.h"

#include <algorithm>

namespace tk::test {

FakeGateway::FakeGateway() : m_server([this](const HttpRequest& r) { return handle(r); }) {}

void FakeGateway::setIp(std::string ip) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ip = std::move(ip);
}

void FakeGateway::setClock(std::string clockText) {
    setClocks({std::move(clockText)});
}

void FakeGateway::setClocks(std::vector<std::string> inTurn) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clocks = std::move(inTurn);
    // An empty list becomes one empty clock, so the index m_clocks.size() - 1 in handle never
    // wraps.
    if (m_clocks.empty()) m_clocks.emplace_back();
    m_clockReads = 0;
}

void FakeGateway::setAnswer(Answer answer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answer = std::move(answer);
}

void FakeGateway::setTrailer(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_trailer = on;
}

std::vector<FakeGateway::Statement> FakeGateway::statements() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_statements;
}

HttpReply FakeGateway::handle(const HttpRequest& request) {
    std::unique_lock<std::mutex> guard(m_lock);
    const std::string& t = request.target;
    if (t.size() >= 4 && t.compare(t.size() - 4, 4, "?C=4") == 0) return HttpReply{m_ip, {}};
    if (t.size() >= 4 && t.compare(t.size() - 4, 4, "?C=3") == 0) {
        // Reads past the end repeat the last clock: {"a","b"} answers a, b, b.
        const std::string& clock = m_clocks[std::min(m_clockReads, m_clocks.size() - 1)];
        ++m_clockReads;
        return HttpReply{clock, {}};
    }
    if (request.method != "POST") return HttpReply{"not a gateway request", {}};

    Statement s;
    if (request.body.rfind("C=1&post=", 0) == 0) s.command = 1;
    if (request.body.rfind("C=2&post=", 0) == 0) s.command = 2;
    // Drops the nine-character "C=n&post=" prefix; a body of nine characters or fewer leaves post
    // empty.
    s.post = request.body.size() > 9 ? request.body.substr(9) : "";
    std::string plain = Unscramble(s.post, false);
    // The client's symbols are letters, so a leading run of digits is the clock stamp.
    size_t digits = plain.find_first_not_of("0123456789");
    if (digits == std::string::npos) digits = plain.size();
    // "1700000000qk..." gives stamp 1700000000, and only "qk..." is symbol-decoded.
    if (digits > 0) s.stamp = std::stoll(plain.substr(0, digits));
    s.sql = SymbolDecode(plain.substr(digits), SplitSymbolList("q,k,z,b,x,l,p,u,f,j,c"));
    m_statements.push_back(s);
    // Copies the answer and trailer flag, then unlocks, so the callback can call statements()
    // without deadlocking on m_lock.
    Answer answer = m_answer;
    const bool trailer = m_trailer && s.stamp.has_value();
    guard.unlock();

    std::string text = answer ? answer(s) : std::string();
    // Only non-empty command 2 replies are scrambled, with the fixed trailer added only when a
    // stamp came and setTrailer(true) was called.
    if (s.command == 2 && !text.empty()) text = Scramble(trailer ? text + "0123456789" : text, std::nullopt);
    return HttpReply{text, {}};
}

} // namespace tk::test
