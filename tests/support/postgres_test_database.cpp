/*
 * Makes per-test PostgreSQL databases on a server whose state is kept in files under
 * TEST_POSTGRES_DIR. An "unavailable" file means skip; the "uri=" line of the "server" file gives
 * the admin connection. create() derives a unique name, issues CREATE DATABASE and returns an
 * object whose destructor drops the database. Every statement goes through RunOnce, which opens
 * and closes its own connection.
 */
#include "support/postgres_test_database.h"

#include <libpq-fe.h>

#include <atomic>
#include <fstream>
#include <random>
#include <unistd.h>

namespace tk::test {
namespace {

// Value of the first "key=" line; empty when the file or the key is missing.
std::string StateValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return {};
}

// The URI with its database path replaced: postgresql://user@/DB?query
std::string WithDatabase(const std::string& uri, const std::string& name) {
    auto slash = uri.find('/', uri.find("://") + 3);
    auto query = uri.find('?', slash);
    return uri.substr(0, slash + 1) + name + (query == std::string::npos ? "" : uri.substr(query));
}

// One statement on its own connection: the first cell, empty for no rows, "ERROR: ..." on failure.
std::string RunOnce(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    std::string out;
    if (PQstatus(c) != CONNECTION_OK) {
        out = std::string("ERROR: ") + PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sql.c_str());
        auto status = PQresultStatus(r);
        // Errors give "ERROR: " plus the message, and a success without rows gives an empty
        // string, so callers tell failure by the prefix.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            out = std::string("ERROR: ") + PQresultErrorMessage(r);
        else if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0)
            out = PQgetvalue(r, 0, 0);
        PQclear(r);
    }
    PQfinish(c);
    return out;
}

} // namespace

std::string PostgresAdminUri(std::string& skipReason, std::string& failure) {
    const std::string dir = TEST_POSTGRES_DIR;
    std::ifstream unavailable(dir + "/unavailable");
    if (unavailable) {
        std::getline(unavailable, skipReason);
        // An empty first line still yields a reason, so the caller's non-empty skip test holds.
        if (skipReason.empty()) skipReason = "PostgreSQL is not installed";
        return {};
    }
    std::string uri = StateValue(dir + "/server", "uri");
    if (uri.empty())
        failure = "the tests' PostgreSQL server is not running (" + dir +
                  "/server is missing): run the test through ctest, which starts it, or start it with "
                  "tests/support/postgres_server start " + dir;
    return uri;
}

std::unique_ptr<PostgresTestDatabase> PostgresTestDatabase::create(std::string& skipReason, std::string& failure) {
    std::string admin = PostgresAdminUri(skipReason, failure);
    if (admin.empty()) return nullptr;
    static std::atomic<int> serial{0};
    std::random_device rd;
    // The process id, a per-process counter and a random number keep names apart across parallel
    // test processes and within one; the name holds only letters, digits and underscores, so it
    // needs no quoting.
    const std::string name = "t_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + "_" +
                             std::to_string(rd() % 100000);
    std::string made = RunOnce(admin, "CREATE DATABASE " + name);
    if (made.rfind("ERROR: ", 0) == 0) {
        failure = "cannot create a test database on " + admin + ": " + made;
        return nullptr;
    }
    return std::unique_ptr<PostgresTestDatabase>(new PostgresTestDatabase(name, WithDatabase(admin, name), admin));
}

PostgresTestDatabase::~PostgresTestDatabase() {
    // FORCE ends the connections a gateway under test may still hold.
    RunOnce(m_adminUri, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
}

// Each call opens a fresh connection to this database, so no session state carries over between
// statements.
std::string PostgresTestDatabase::run(const std::string& sql) const { return RunOnce(m_uri, sql); }

} // namespace tk::test
