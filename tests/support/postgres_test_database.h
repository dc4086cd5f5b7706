#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tk::test {

// A fresh, empty database on the tests' private PostgreSQL server (started by the ctest fixture "postgres",
// tests/support/postgres_server), dropped again by the destructor. Tests run in parallel: each gets its own.
class PostgresTestDatabase {
public:
    // Nothing, and why in skipReason, when PostgreSQL's programs are not installed. Nothing with an empty
    // skipReason and the cause in failure when the server should be there but cannot be reached.
    static std::unique_ptr<PostgresTestDatabase> create(std::string& skipReason, std::string& failure);
    ~PostgresTestDatabase();
    PostgresTestDatabase(const PostgresTestDatabase&) = delete;
    PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& uri() const { return m_uri; }           // postgresql://taoke@/NAME?host=SOCKETDIR&port=PORT
    const std::string& adminUri() const { return m_adminUri; } // the same server's maintenance database

    // Runs one statement on this database through a connection of its own; the first cell of the answer, or
    // "ERROR: ..." when it failed.
    std::string run(const std::string& sql) const;

private:
    PostgresTestDatabase(std::string name, std::string uri, std::string adminUri)
        : m_name(std::move(name)), m_uri(std::move(uri)), m_adminUri(std::move(adminUri)) {}
    std::string m_name, m_uri, m_adminUri;
};

// The admin connection string of the private server, or empty (and why) when it is not running.
std::string PostgresAdminUri(std::string& skipReason, std::string& failure);

} // namespace tk::test

// In a test body or SetUp: a fresh database in `var`, or a skip with the reason, or a failure.
#define TAOKE_POSTGRES_OR_SKIP(var)                                                                            \
    std::unique_ptr<::tk::test::PostgresTestDatabase> var;                                                     \
    do {                                                                                                       \
        std::string taokeSkip_, taokeFailure_;                                                                 \
        var = ::tk::test::PostgresTestDatabase::create(taokeSkip_, taokeFailure_);                             \
        if (!var && !taokeSkip_.empty()) GTEST_SKIP() << taokeSkip_;                                           \
        if (!var) GTEST_FAIL() << taokeFailure_;                                                               \
    } while (false)
