#pragma once
#include "database.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tk::gateway {

// The database on a PostgreSQL server, through libpq. A small pool of connections, one per worker that is
// running a statement; each prepares the statements it runs, binds every value as text, and is connected
// again when the server dropped it. Names and e-mail addresses are compared through lower() in the "C"
// collation (ASCII letters only, as SQLite's NOCASE), with unique indexes on the same expressions. The
// schema version is the one row of gateway_schema.
class PostgresDatabase final : public Database {
public:
    static std::unique_ptr<Database> open(const std::string& uri, std::string& error);
    ~PostgresDatabase() override;

    std::optional<Rows> setupRow() override;
    std::optional<Rows> usersByName(const std::string& username) override;
    std::optional<Rows> usersByEmail(const std::string& email) override;
    std::optional<Rows> usersByNameAndEmail(const std::string& username, const std::string& email) override;
    std::optional<Rows> userById(int64_t id) override;
    bool setOnline(int64_t id, const std::string& ip, const std::string& key, const std::string& address,
                   int64_t now) override;
    bool setOffline(int64_t id) override;
    bool setPassword(int64_t id, const std::string& password) override;
    std::optional<int64_t> insertUser(const std::string& username, const std::string& password,
                                      const std::string& email, const std::string& ip,
                                      const std::string& zctime) override;
    Lookup<Proof> proof(const std::string& address, int64_t userId) override;
    bool saveProof(const std::string& address, int64_t userId, int64_t now) override;
    bool refreshProof(const std::string& address, int64_t userId, int64_t now) override;
    bool endProofs(int64_t userId, const std::string& address, Proofs which) override;
    Lookup<Counter> counter(const std::string& kind, const std::string& address,
                            const std::string& account) override;
    bool changeCounter(const std::string& kind, const std::string& address, const std::string& account,
                       const CounterChange& change) override;
    void forgetStale(int64_t now, int64_t proofsBefore, int64_t countersBefore) override;
    Rows setupRows() override;
    bool setSetupField(const std::string& column, const std::string& value) override;
    bool clearSetup() override;
    Rows userRows() override;
    Change setUserField(const std::string& username, const std::string& column, const std::string& value) override;
    bool addUser(const std::string& username, const std::string& password, const std::string& email) override;
    std::string lastError() const override;
    void setStatementTimeout(int milliseconds) override;

    struct Connection;
    class Lease;
    struct Result;

private:
    explicit PostgresDatabase(std::string uri);
    // (Re)connects c; false (and why in error) when the server cannot be reached.
    bool open(Connection& c, std::string& error);
    std::unique_ptr<Connection> connect(std::string& error);
    Lease lease();
    void giveBack(std::unique_ptr<Connection> c);
    void setError(std::string error);
    // A new session; false (and why, in the error and the trouble report) when the server cannot be reached.
    bool reconnect(Connection& c);
    // Waits for the whole answer to what was sent, up to the statement deadline: past it the connection is
    // dropped (a server that stopped answering, a host gone) and timedOut set.
    Result collect(Connection& c, bool& timedOut);
    // A statement of no values outside the prepared ones (BEGIN, COMMIT, ROLLBACK, DEALLOCATE).
    Result sendText(Connection& c, const char* sql);
    // The result of what a PQsend* call (its return value given) sent, within the deadline; a failure noted.
    Result awaitSent(Connection& c, int sent);
    std::string errorText(Connection& c, const Result& r) const;
    // Every failed statement but a lost connection's: a line with its name and SQLSTATE.
    void statementFailed(int statement, const Result& r);

    // One of the prepared statements (by its index), with its values; retried once on a fresh connection
    // when the old one was found dropped before the statement went out (or, for a read, at any point).
    Result run(Connection& c, int statement, const std::vector<std::string>& values, bool retry = true);
    Result runText(Connection& c, const std::string& sql, const std::vector<std::string>& values);
    std::optional<Rows> select(int statement, const std::vector<std::string>& values);
    bool change(int statement, const std::vector<std::string>& values, int* rowsChanged = nullptr);
    bool createSchema(Connection& c, std::string& error);

    const std::string m_uri;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<std::unique_ptr<Connection>> m_idle;
    size_t m_open = 0;
    std::atomic<int> m_statementTimeoutMs{5000};
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
};

} // namespace tk::gateway
