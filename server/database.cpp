#include "database.h"

#include "postgres_database.h"
#include "sqlite_database.h"

namespace tk::gateway {

bool Database::isPostgresUri(const std::string& spec) {
    return spec.rfind("postgresql://", 0) == 0 || spec.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> Database::open(const std::string& spec, std::string& error) {
    if (isPostgresUri(spec)) return PostgresDatabase::open(spec, error);
    return SqliteDatabase::open(spec, error);
}

std::string Database::redacted(const std::string& spec) {
    if (!isPostgresUri(spec)) return spec;
    std::string out = spec;
    // postgresql://user:secret@host/... : the part between the user's ':' and the last '@' of the authority.
    const size_t start = out.find("://") + 3;
    const size_t end = std::min(out.find_first_of("/?", start), out.size());
    const size_t at = out.rfind('@', end);
    if (at != std::string::npos && at >= start) {
        const size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=secret&...
    for (size_t p = out.find("password=", start); p != std::string::npos; p = out.find("password=", p + 1)) {
        if (out[p - 1] != '?' && out[p - 1] != '&') continue;
        const size_t value = p + 9;
        out.replace(value, std::min(out.find('&', value), out.size()) - value, "***");
    }
    return out;
}

std::vector<std::string> Database::userColumns() const {
    std::lock_guard lock(m_columnsMutex);
    return m_userColumns;
}

void Database::setUserColumns(std::vector<std::string> columns) {
    std::lock_guard lock(m_columnsMutex);
    m_userColumns = std::move(columns);
}

void Database::noteUserColumns(const std::vector<std::string>& header) {
    std::lock_guard lock(m_columnsMutex);
    if (header != m_userColumns && !header.empty()) m_userColumns = header;
}

void Database::setTroubleReport(TroubleReport report) {
    std::lock_guard lock(m_troubleMutex);
    m_trouble = std::move(report);
}

void Database::trouble(const std::string& kind, const std::string& detail) {
    constexpr auto kQuiet = std::chrono::seconds(5);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_troubleMutex);
    if (!m_trouble) return;
    // A server that is down fails every statement: one line of each kind tells it.
    auto [it, first] = m_troubles.try_emplace(kind);
    TroubleKind& t = it->second;
    if (!first && now - t.last < kQuiet) {
        ++t.leftOut;
        return;
    }
    t.last = now;
    std::string line = "database: " + kind;
    if (!detail.empty()) line += ": " + detail.substr(0, detail.find('\n'));
    if (t.leftOut > 0) line += " (" + std::to_string(t.leftOut) + " more like it since the last such line)";
    t.leftOut = 0;
    m_trouble(line);
}

bool Database::isSetupField(const std::string& column) {
    for (const char* c : {"name", "title", "version", "updatetime", "downurl", "noticeswitch", "notice"})
        if (column == c) return true;
    return false;
}

bool Database::isUserField(const std::string& column) {
    for (const char* c : {"password", "email", "ip", "spare1", "spare2", "spare3", "frozen", "zxkey", "zctime", "zx"})
        if (column == c) return true;
    return false;
}

} // namespace tk::gateway
