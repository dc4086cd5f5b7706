#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The gateway's database: the client's tables (Setup, users) and the gateway's own (proofs of account and
// counters), in an SQLite file. Texts are UTF-8 here; the wire's GBK stays outside. Every statement is plain
// SQL with bound values and integer timestamps, so that another back end can run the same.
namespace tk::gateway {

using Rows = std::vector<std::vector<std::string>>; // first row: the column names

class Database {
public:
    // Opens the file, creating it with its schema and the Setup row when it is new, and bringing an older
    // schema up to date. Nothing (and a reason in error) when it cannot be opened.
    static std::unique_ptr<Database> open(const std::string& path, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The client's statements. Names and e-mail addresses match without regard to letter case.
    std::optional<Rows> setupRow();
    std::optional<Rows> usersByName(const std::string& username);
    std::optional<Rows> usersByEmail(const std::string& email);
    std::optional<Rows> usersByNameAndEmail(const std::string& username, const std::string& email);
    std::optional<Rows> userById(int64_t id);
    bool setOnline(int64_t id, const std::string& ip, const std::string& key);
    bool setOffline(int64_t id);
    bool setPassword(int64_t id, const std::string& password);
    // The new row's id; nothing when the row was not written (a taken name or e-mail address).
    std::optional<int64_t> insertUser(const std::string& username, const std::string& password,
                                      const std::string& email, const std::string& ip, const std::string& zctime);
    // The users table's column names in table order (the header of every users answer).
    const std::vector<std::string>& userColumns() const { return m_userColumns; }

    // Proofs of account: when the account was last proved from the address.
    std::optional<int64_t> proofTime(const std::string& address, int64_t userId);
    bool saveProof(const std::string& address, int64_t userId, int64_t now);

    // Counters of guesses and registrations, one row per (kind, address, account).
    struct Counter {
        int64_t hits = 0;
        int64_t windowStart = 0;
        int64_t blockedUntil = 0;
        int64_t strikes = 0;
    };
    std::optional<Counter> counter(const std::string& kind, const std::string& address, const std::string& account);
    // Reads the row and writes what change makes of it, in one transaction, so that gateway processes on
    // one database count together. change gets nothing for a missing row and gives nothing to delete it.
    using CounterChange = std::function<std::optional<Counter>(const std::optional<Counter>&)>;
    bool changeCounter(const std::string& kind, const std::string& address, const std::string& account,
                       const CounterChange& change);
    // Drops proofs last refreshed before proofsBefore and counters that neither block nor began a window
    // since countersBefore.
    void forgetStale(int64_t now, int64_t proofsBefore, int64_t countersBefore);

    // For the admin commands.
    Rows setupRows();
    bool setSetupField(const std::string& column, const std::string& value); // creates the row when missing
    bool clearSetup();
    Rows userRows();
    enum class Change { Done, NoSuchUser, Failed };
    Change setUserField(const std::string& username, const std::string& column, const std::string& value);
    bool addUser(const std::string& username, const std::string& password, const std::string& email);

    std::string lastError() const;

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    bool createSchema(std::string& error);
    sqlite3_stmt* cached(const char* sql);
    std::optional<Rows> selectRows(sqlite3_stmt* st);
    int stepChange(sqlite3_stmt* st);
    std::optional<Counter> readCounter(const std::string& kind, const std::string& address,
                                       const std::string& account);

    sqlite3* m_db;
    std::vector<std::string> m_userColumns;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements; // prepared once, by their SQL text
    mutable std::mutex m_mutex; // one connection shared by the server's worker threads
};

} // namespace tk::gateway
