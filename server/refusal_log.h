#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string_view>

// One line for every request, statement or connection the gateway refuses: who (the client address), what
// (the statement kind, "http" or "connect") and why. Never a password or any other value of a statement.
namespace tk::gateway {

class RefusalLog {
public:
    // At most linesPerSecond lines a second are written; the rest are counted and the count is written with
    // the next line that passes, so that a flood cannot turn the log into the attack.
    explicit RefusalLog(std::ostream& out, int linesPerSecond = 200);

    void refused(std::string_view address, std::string_view kind, std::string_view reason);

private:
    std::ostream& m_out;
    const int m_perSecond;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_second{};
    int m_inSecond = 0;
    int64_t m_leftOut = 0;
};

} // namespace tk::gateway
