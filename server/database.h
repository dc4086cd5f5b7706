#pragma once
#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The gateway's database: the client's tables (Setup, users) and the gateway's own (proofs of account and
// counters). Two back ends behind one interface: an SQLite file (one process, or a few on one machine) and a
// PostgreSQL server (many gateway processes on one database). Texts are UTF-8 here; the wire's GBK stays
// outside. Every statement binds its values and keeps to SQL both back ends run alike.
namespace tk::gateway {

using Rows = std::vector<std::vector<std::string>>; // first row: the column names

class Database {
public:
    // A file path opens (or creates) an SQLite file; a "postgresql://" or "postgres://" URI connects to that
    // database (libpq's connection URI; the password from the URI or PGPASSFILE). Either way the schema is
    // created when the database is new and an older one is brought up to date. Nothing (and a reason in
    // error) when it cannot be opened or reached.
    static std::unique_ptr<Database> open(const std::string& spec, std::string& error);
    // Whether spec names a PostgreSQL database rather than a file.
    static bool isPostgresUri(const std::string& spec);
    // spec with any password in it replaced, for messages.
    static std::string redacted(const std::string& spec);

    virtual ~Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The client's statements. Names and e-mail addresses match without regard to (ASCII) letter case.
    virtual std::optional<Rows> setupRow() = 0;
    virtual std::optional<Rows> usersByName(const std::string& username) = 0;
    virtual std::optional<Rows> usersByEmail(const std::string& email) = 0;
    virtual std::optional<Rows> usersByNameAndEmail(const std::string& username, const std::string& email) = 0;
    virtual std::optional<Rows> userById(int64_t id) = 0;
    // An update that meets no row has still run as written: true.
    // The log-in's online write from address: the row's ip, zx and zxkey, the address's proof takes the key
    // (live again), and every other address's proof of the account ends; all or nothing.
    virtual bool setOnline(int64_t id, const std::string& ip, const std::string& key, const std::string& address,
                           int64_t now) = 0;
    virtual bool setOffline(int64_t id) = 0;
    virtual bool setPassword(int64_t id, const std::string& password) = 0;
    // The new row's id; nothing when the row was not written (a taken name or e-mail address).
    virtual std::optional<int64_t> insertUser(const std::string& username, const std::string& password,
                                              const std::string& email, const std::string& ip,
                                              const std::string& zctime) = 0;
    // The users table's column names in table order (the header of every users answer). A users answer
    // whose header differs (a column added while the gateway runs) replaces them: noteUserColumns.
    std::vector<std::string> userColumns() const;
    void noteUserColumns(const std::vector<std::string>& header);

    // A read that tells a missing row from a failed read.
    template <typename T>
    struct Lookup {
        bool failed = false;
        std::optional<T> found;
    };

    // Proofs of account, one per (address, account): when it was last made or renewed, the online key that
    // address wrote last (empty until it writes one) and whether it has ended.
    struct Proof {
        int64_t refreshed = 0;
        std::string key;
        bool ended = false;
    };
    virtual Lookup<Proof> proof(const std::string& address, int64_t userId) = 0;
    // A log-in or registration proved the account from the address: the proof is live again (with no key
    // when it had ended, keeping its key otherwise) and refreshed now.
    virtual bool saveProof(const std::string& address, int64_t userId, int64_t now) = 0;
    virtual bool refreshProof(const std::string& address, int64_t userId, int64_t now) = 0;
    enum class Proofs { OfAddress, OfOtherAddresses, All };
    // Ends the account's proofs of the address, of every other address, or all of them.
    virtual bool endProofs(int64_t userId, const std::string& address, Proofs which) = 0;

    // Counters of guesses and registrations, one row per (kind, address, account).
    struct Counter {
        int64_t hits = 0;
        int64_t windowStart = 0;
        int64_t blockedUntil = 0;
        int64_t strikes = 0;
    };
    virtual Lookup<Counter> counter(const std::string& kind, const std::string& address,
                                    const std::string& account) = 0;
    // Reads the row and writes what change makes of it, in one transaction that holds off every other
    // change of the same row, so that gateway processes on one database count together. change gets nothing
    // for a missing row and gives nothing to delete it.
    using CounterChange = std::function<std::optional<Counter>(const std::optional<Counter>&)>;
    virtual bool changeCounter(const std::string& kind, const std::string& address, const std::string& account,
                               const CounterChange& change) = 0;
    // Drops proofs last refreshed before proofsBefore and counters that neither block nor began a window
    // since countersBefore.
    virtual void forgetStale(int64_t now, int64_t proofsBefore, int64_t countersBefore) = 0;

    // For the admin commands.
    virtual Rows setupRows() = 0;
    // Creates the row when missing. column: one of Setup's text columns.
    virtual bool setSetupField(const std::string& column, const std::string& value) = 0;
    virtual bool clearSetup() = 0;
    virtual Rows userRows() = 0;
    enum class Change { Done, NoSuchUser, Failed };
    // A change of the password or the frozen flag ends every proof of the account.
    virtual Change setUserField(const std::string& username, const std::string& column, const std::string& value) = 0;
    virtual bool addUser(const std::string& username, const std::string& password, const std::string& email) = 0;

    virtual std::string lastError() const = 0;

    // Where the back end tells of trouble that its callers see only as a failed statement: a database server
    // that dropped the connection or cannot be reached. One line of each kind at most every few seconds (with
    // a count of the lines left out); serve writes them to standard error.
    using TroubleReport = std::function<void(const std::string& line)>;
    void setTroubleReport(TroubleReport report);
    // kind: the line's fixed part, which the limit counts by; detail: the server's words, if any (never a
    // value of a statement).
    void trouble(const std::string& kind, const std::string& detail = {});

    // How long one statement may take before the gateway gives it up (a server that stopped answering).
    virtual void setStatementTimeout(int milliseconds) { (void)milliseconds; }

protected:
    Database() = default;
    // The columns an admin command may set.
    static bool isSetupField(const std::string& column);
    static bool isUserField(const std::string& column);
    // The columns whose change by an admin command ends the account's proofs.
    static bool endsProofs(const std::string& column) { return column == "password" || column == "frozen"; }

    void setUserColumns(std::vector<std::string> columns);

private:
    mutable std::mutex m_columnsMutex;
    std::vector<std::string> m_userColumns;
    std::mutex m_troubleMutex;
    TroubleReport m_trouble;
    struct TroubleKind {
        std::chrono::steady_clock::time_point last;
        int64_t leftOut = 0;
    };
    std::map<std::string, TroubleKind> m_troubles;
};

} // namespace tk::gateway
