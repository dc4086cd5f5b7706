/*
 * Writes one line per refusal under a mutex, at most m_perSecond lines in each one-second window.
 * The window restarts on the first call after it ends. Calls over the limit are only counted, and
 * that count is put before the next line that is written.
 */
#include "refusal_log.h"

#include <string>

namespace tk::gateway {

RefusalLog::RefusalLog(std::ostream& out, int linesPerSecond) : m_out(out), m_perSecond(linesPerSecond) {}

void RefusalLog::refused(std::string_view address, std::string_view kind, std::string_view reason) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    if (now - m_second >= std::chrono::seconds(1)) {
        m_second = now;
        m_inSecond = 0;
    }
    // With the default limit of 200, the 201st call in a window only adds to m_leftOut and writes
    // nothing.
    if (++m_inSecond > m_perSecond) {
        ++m_leftOut;
        return;
    }
    std::string line;
    if (m_leftOut > 0) {
        line += "refused: " + std::to_string(m_leftOut) + " more refusals left out of the log\n";
        m_leftOut = 0;
    }
    line.append("refused ").append(address).append(" ").append(kind).append(": ").append(reason).append("\n");
    m_out << line << std::flush;
}

} // namespace tk::gateway
