#pragma once
#include "database.h"

#include <functional>
#include <mutex>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tk::gateway {

// The database in an SQLite file: one connection shared by the server's workers, statements prepared once.
// Its schema version is the file's user_version.
class SqliteDatabase final : public Database {
public:
    static std::unique_ptr<Database> open(const std::string& path, std::string& error);
    ~SqliteDatabase() override;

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
    // How long a statement waits for another holder's write lock (an administrator's shell, another process).
    void setStatementTimeout(int milliseconds) override;

private:
    explicit SqliteDatabase(sqlite3* db) : m_db(db) {}
    bool createSchema(std::string& error);
    sqlite3_stmt* cached(const char* sql);
    std::optional<Rows> selectRows(sqlite3_stmt* st);
    int stepChange(sqlite3_stmt* st);
    // Runs body in a BEGIN IMMEDIATE transaction: committed when body returns true, rolled back otherwise.
    // False when the transaction could not be begun or committed, or body failed. The caller holds m_mutex.
    bool immediate(const std::function<bool()>& body);
    Lookup<Counter> readCounter(const std::string& kind, const std::string& address, const std::string& account);

    sqlite3* m_db;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements; // prepared once, by their SQL text
    mutable std::mutex m_mutex; // one connection shared by the server's worker threads
};

} // namespace tk::gateway
