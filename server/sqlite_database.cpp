/*
 * Implements the gateway's Database on one SQLite connection, opened in serialized mode and shared
 * by all callers. open brings the file's schema up to kSchemaVersion through user_version, then
 * learns the users table's column names from an empty query. The client and proof methods take
 * m_mutex and run statements that cached prepares once and Reset returns for reuse. Writes that
 * must land together go through immediate, which holds the file's write lock across them. The
 * administrator methods prepare one-off statements that StmtPtr finalizes.
 */
#include "sqlite_database.h"

#include <sqlite3.h>

#include <type_traits>

namespace tk::gateway {
namespace {

// One step per schema version; a file at version N runs the steps after N, in one transaction.
constexpr const char* kSchemaSteps[] = {
    // 1: the client's tables and the one Setup row.
    R"(
CREATE TABLE IF NOT EXISTS Setup (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  version TEXT NOT NULL DEFAULT '',
  updatetime TEXT NOT NULL DEFAULT '',
  downurl TEXT NOT NULL DEFAULT '',
  noticeswitch TEXT NOT NULL DEFAULT '0',
  notice TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password TEXT NOT NULL DEFAULT '' COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  ip TEXT NOT NULL DEFAULT '',
  spare1 TEXT NOT NULL DEFAULT '',
  spare2 TEXT NOT NULL DEFAULT '',
  spare3 TEXT NOT NULL DEFAULT '',
  frozen TEXT NOT NULL DEFAULT '0',
  zxkey TEXT NOT NULL DEFAULT '',
  zctime TEXT NOT NULL DEFAULT '',
  zx INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO Setup (id, name, title, version, updatetime, downurl, noticeswitch, notice)
  VALUES (1, '青禾淘客', '青禾淘客', '1.001', '', '', '0', '欢迎使用青禾淘客，祝您采集愉快！');
)",
    // 2: the gateway's own state, which no client statement can name.
    R"(
CREATE TABLE IF NOT EXISTS gateway_proofs (
  address TEXT NOT NULL,
  user_id BIGINT NOT NULL,
  refreshed BIGINT NOT NULL,
  PRIMARY KEY (address, user_id)
);
CREATE INDEX IF NOT EXISTS gateway_proofs_refreshed ON gateway_proofs (refreshed);
CREATE TABLE IF NOT EXISTS gateway_counters (
  kind TEXT NOT NULL,
  address TEXT NOT NULL,
  account TEXT NOT NULL,
  hits BIGINT NOT NULL,
  window_start BIGINT NOT NULL,
  blocked_until BIGINT NOT NULL,
  strikes BIGINT NOT NULL,
  PRIMARY KEY (kind, address, account)
);
)",
    // 3: a proof remembers the online key its address wrote and whether it has ended. A proof of the address
    // that wrote the current key (the row's ip is the address the gateway saw) keeps it; the others wait for
    // their next log-in.
    R"(
ALTER TABLE gateway_proofs ADD COLUMN online_key TEXT NOT NULL DEFAULT '';
ALTER TABLE gateway_proofs ADD COLUMN ended INTEGER NOT NULL DEFAULT 0;
CREATE INDEX IF NOT EXISTS gateway_proofs_user ON gateway_proofs (user_id);
UPDATE gateway_proofs SET online_key = coalesce((SELECT zxkey FROM users WHERE users.id = gateway_proofs.user_id
  AND users.ip = gateway_proofs.address), '');
)",
};
// With three steps this is 3. A file at user_version 1 runs kSchemaSteps[1] and kSchemaSteps[2]
// and is then marked 3.
constexpr int kSchemaVersion = static_cast<int>(std::size(kSchemaSteps));

// The client's statements. The password is compared by the caller, byte for byte, so no collation decides it.
constexpr const char* kSetupRow = "SELECT * FROM Setup ORDER BY id LIMIT 1";
// The match ignores letter case, so "Alice" and "alice" both find the same row. ORDER BY id puts
// the oldest row first.
constexpr const char* kUsersByName = "SELECT * FROM users WHERE username = ?1 COLLATE NOCASE ORDER BY id";
constexpr const char* kUsersByEmail = "SELECT * FROM users WHERE email = ?1 COLLATE NOCASE ORDER BY id";
constexpr const char* kUsersByNameAndEmail =
    "SELECT * FROM users WHERE username = ?1 COLLATE NOCASE AND email = ?2 COLLATE NOCASE ORDER BY id";
constexpr const char* kUserById = "SELECT * FROM users WHERE id = ?1";
// No row can match, so selectRows returns only its header row, the users table's column names.
// open relies on this.
constexpr const char* kUserColumns = "SELECT * FROM users WHERE 1 = 0";
// setOnline runs this together with kKeyProof and kEndOtherProofs, so the row's key and the proofs
// never disagree after a commit.
constexpr const char* kSetOnline = "UPDATE users SET ip = ?1, zx = 1, zxkey = ?2 WHERE id = ?3";
constexpr const char* kSetOffline = "UPDATE users SET zx = 0 WHERE id = ?1";
constexpr const char* kSetPassword = "UPDATE users SET password = ?1 WHERE id = ?2";
constexpr const char* kInsertUser =
    "INSERT INTO users (username, password, email, ip, zctime) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id";

constexpr const char* kProof =
    "SELECT refreshed, online_key, ended FROM gateway_proofs WHERE address = ?1 AND user_id = ?2";
// A new pair is inserted with an empty key. On an existing pair, only refreshed changes if the
// proof is still open. If it had ended, it is reopened with its online key cleared.
constexpr const char* kSaveProof =
    "INSERT INTO gateway_proofs (address, user_id, refreshed) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (address, user_id) DO UPDATE SET refreshed = excluded.refreshed, "
    "online_key = CASE WHEN gateway_proofs.ended <> 0 THEN '' ELSE gateway_proofs.online_key END, ended = 0";
constexpr const char* kRefreshProof = "UPDATE gateway_proofs SET refreshed = ?3 WHERE address = ?1 AND user_id = ?2";
// Unlike kSaveProof, this always writes the given key and reopens the proof, whether or not it had
// ended.
constexpr const char* kKeyProof =
    "INSERT INTO gateway_proofs (address, user_id, refreshed, online_key) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (address, user_id) DO UPDATE SET refreshed = excluded.refreshed, "
    "online_key = excluded.online_key, ended = 0";
constexpr const char* kEndProofOfAddress = "UPDATE gateway_proofs SET ended = 1 WHERE user_id = ?1 AND address = ?2";
// Ends every open proof of the user except the one at address ?2. Proofs that have already ended
// are left as they are.
constexpr const char* kEndOtherProofs =
    "UPDATE gateway_proofs SET ended = 1 WHERE user_id = ?1 AND address <> ?2 AND ended = 0";
constexpr const char* kEndAllProofs = "UPDATE gateway_proofs SET ended = 1 WHERE user_id = ?1 AND ended = 0";
constexpr const char* kReadCounter =
    "SELECT hits, window_start, blocked_until, strikes FROM gateway_counters "
    "WHERE kind = ?1 AND address = ?2 AND account = ?3";
// Writes the whole counter: all four values come from the caller, whether or not the row exists.
constexpr const char* kSaveCounter =
    "INSERT INTO gateway_counters (kind, address, account, hits, window_start, blocked_until, strikes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
    "ON CONFLICT (kind, address, account) DO UPDATE SET hits = excluded.hits, "
    "window_start = excluded.window_start, blocked_until = excluded.blocked_until, strikes = excluded.strikes";
constexpr const char* kDeleteCounter =
    "DELETE FROM gateway_counters WHERE kind = ?1 AND address = ?2 AND account = ?3";
constexpr const char* kForgetProofs = "DELETE FROM gateway_proofs WHERE refreshed < ?1";
// A counter goes only when its block has run out by ?1 and its window began before ?2. A counter
// that is still blocked stays, however old it is.
constexpr const char* kForgetCounters =
    "DELETE FROM gateway_counters WHERE blocked_until <= ?1 AND window_start < ?2";

// Used only for one-off statements. Cached statements are finalized by the destructor instead.
struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

// SQLITE_TRANSIENT makes SQLite copy the bytes, so text may go away after the call. The explicit
// length keeps any embedded NUL bytes.
bool bindOne(sqlite3_stmt* st, int n, const std::string& text) {
    return sqlite3_bind_text(st, n, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}
bool bindOne(sqlite3_stmt* st, int n, int64_t value) { return sqlite3_bind_int64(st, n, value) == SQLITE_OK; }

template <typename... Values>
bool bindValues(sqlite3_stmt* st, const Values&... values) {
    if (!st) return false;
    int n = 0;
    // Binds parameters ?1, ?2 and so on in argument order. The fold stops at the first bind that
    // fails.
    return (bindOne(st, ++n, values) && ...);
}

// Puts a cached statement back for its next use, whatever happened to it.
struct Reset {
    // A null statement, from a prepare that failed, is left alone.
    sqlite3_stmt* st;
    ~Reset() {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
};

} // namespace

std::unique_ptr<Database> SqliteDatabase::open(const std::string& path, std::string& error) {
    sqlite3* raw = nullptr;
    // FULLMUTEX serializes calls on the connection. With CREATE, a missing file is made and then
    // given the whole schema.
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails. Its message is used, and the
        // handle is closed; sqlite3_close accepts null.
        error = raw ? sqlite3_errmsg(raw) : "cannot open database";
        sqlite3_close(raw);
        return nullptr;
    }
    // From here db owns the handle, so each early return below closes it through the destructor.
    std::unique_ptr<SqliteDatabase> db(new SqliteDatabase(raw));
    // Admin commands and other gateway processes use the same file while the server is up.
    sqlite3_busy_timeout(raw, 5000);
    // WAL lets readers go on while one writer holds the lock.
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (!db->createSchema(error)) return nullptr;
    // The header row alone shows that the users table can be read. header->front() holds its
    // column names, with no user rows.
    auto header = db->selectRows(db->cached(kUserColumns));
    if (!header || header->empty()) {
        error = sqlite3_errmsg(raw);
        return nullptr;
    }
    db->setUserColumns(header->front());
    return std::unique_ptr<Database>(std::move(db));
}

SqliteDatabase::~SqliteDatabase() {
    // Cached statements are finalized first, because sqlite3_close refuses a connection that still
    // has unfinalized statements.
    for (auto& [sql, st] : m_statements) sqlite3_finalize(st);
    sqlite3_close(m_db);
}

bool SqliteDatabase::createSchema(std::string& error) {
    auto fail = [&] {
        error = sqlite3_errmsg(m_db);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    };
    auto readVersion = [&](int& version) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &raw, nullptr) != SQLITE_OK) return false;
        StmtPtr st(raw);
        if (sqlite3_step(raw) == SQLITE_ROW) version = sqlite3_column_int(raw, 0);
        return true;
    };
    // A file that is up to date needs no write lock: a gateway starts while an administrator's shell holds it.
    int version = 0;
    if (readVersion(version) && version == kSchemaVersion) return true;
    // BEGIN IMMEDIATE takes the write lock. The version is read again because another process may
    // have upgraded the file since the first read.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    if (!readVersion(version)) return fail();
    // Only a new file gets the Setup row; a maker who cleared it keeps it cleared.
    for (int step = version; step < kSchemaVersion; ++step)
        if (sqlite3_exec(m_db, kSchemaSteps[step], nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    if (version < kSchemaVersion) {
        std::string pragma = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if (sqlite3_exec(m_db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    }
    // If the commit fails, fail rolls back, so the file keeps its old schema and version together.
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    return true;
}

// Statements are keyed by pointer, not by text. Each kXxx constant therefore has exactly one
// entry. A failed prepare is not stored, so the next call prepares it again.
sqlite3_stmt* SqliteDatabase::cached(const char* sql) {
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return nullptr;
    m_statements.emplace(sql, st);
    return st;
}

// The first row always holds the column names. A query that finds one user gives two rows: the
// header, then the user. A NULL value becomes an empty string. Any step error discards the rows
// that were read.
std::optional<Rows> SqliteDatabase::selectRows(sqlite3_stmt* st) {
    if (!st) return std::nullopt;
    Reset reset{st};
    Rows rows;
    int cols = sqlite3_column_count(st);
    rows.emplace_back();
    for (int c = 0; c < cols; ++c) rows.back().emplace_back(sqlite3_column_name(st, c));
    while (true) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return std::nullopt;
        rows.emplace_back();
        for (int c = 0; c < cols; ++c) {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            int len = sqlite3_column_bytes(st, c);
            rows.back().emplace_back(text ? std::string(text, static_cast<size_t>(len)) : std::string());
        }
    }
    return rows;
}

bool SqliteDatabase::immediate(const std::function<bool()>& body) {
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    // If body fails, or the commit fails, the rollback undoes every statement body ran.
    if (body() && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

// Returns how many rows changed, or -1 on failure. Zero means nothing matched, which callers still
// count as success because they test for >= 0.
int SqliteDatabase::stepChange(sqlite3_stmt* st) {
    if (!st) return -1;
    Reset reset{st};
    if (sqlite3_step(st) != SQLITE_DONE) return -1;
    return sqlite3_changes(m_db);
}

std::optional<Rows> SqliteDatabase::setupRow() {
    std::lock_guard lock(m_mutex);
    return selectRows(cached(kSetupRow));
}

std::optional<Rows> SqliteDatabase::usersByName(const std::string& username) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kUsersByName);
    if (!bindValues(st, username)) return std::nullopt;
    return selectRows(st);
}

std::optional<Rows> SqliteDatabase::usersByEmail(const std::string& email) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kUsersByEmail);
    if (!bindValues(st, email)) return std::nullopt;
    return selectRows(st);
}

std::optional<Rows> SqliteDatabase::usersByNameAndEmail(const std::string& username, const std::string& email) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kUsersByNameAndEmail);
    if (!bindValues(st, username, email)) return std::nullopt;
    return selectRows(st);
}

std::optional<Rows> SqliteDatabase::userById(int64_t id) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kUserById);
    if (!bindValues(st, id)) return std::nullopt;
    return selectRows(st);
}

// An update that meets no row has still run as written.
bool SqliteDatabase::setOnline(int64_t id, const std::string& ip, const std::string& key, const std::string& address,
                               int64_t now) {
    // The mutex is taken before immediate, as immediate requires, so no other thread's statements
    // enter this transaction.
    std::lock_guard lock(m_mutex);
    return immediate([&] {
        sqlite3_stmt* row = cached(kSetOnline);
        sqlite3_stmt* mine = cached(kKeyProof);
        sqlite3_stmt* others = cached(kEndOtherProofs);
        // In order: the user row gets its address, online flag and key; this address's proof gets
        // the same key; and every other open proof of the user ends. Any failure rolls all three
        // back.
        return bindValues(row, ip, key, id) && stepChange(row) >= 0 && bindValues(mine, address, id, now, key) &&
               stepChange(mine) >= 0 && bindValues(others, id, address) && stepChange(others) >= 0;
    });
}

bool SqliteDatabase::setOffline(int64_t id) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kSetOffline);
    return bindValues(st, id) && stepChange(st) >= 0;
}

bool SqliteDatabase::setPassword(int64_t id, const std::string& password) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kSetPassword);
    return bindValues(st, password, id) && stepChange(st) >= 0;
}

std::optional<int64_t> SqliteDatabase::insertUser(const std::string& username, const std::string& password,
                                            const std::string& email, const std::string& ip,
                                            const std::string& zctime) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kInsertUser);
    // A duplicate username or email breaks a UNIQUE constraint, so the first step returns no row
    // and the result is nothing.
    if (!bindValues(st, username, password, email, ip, zctime)) return std::nullopt;
    Reset reset{st};
    if (sqlite3_step(st) != SQLITE_ROW) return std::nullopt;
    int64_t id = sqlite3_column_int64(st, 0);
    // RETURNING yields exactly one row. Stepping to DONE completes the insert before Reset rewinds
    // the statement.
    if (sqlite3_step(st) != SQLITE_DONE) return std::nullopt;
    return id;
}

// found stays empty when the pair has no row. failed is set only on a bind or step error, so
// callers can tell the two apart.
Database::Lookup<Database::Proof> SqliteDatabase::proof(const std::string& address, int64_t userId) {
    std::lock_guard lock(m_mutex);
    Lookup<Proof> out;
    sqlite3_stmt* st = cached(kProof);
    if (!bindValues(st, address, userId)) {
        out.failed = true;
        return out;
    }
    Reset reset{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        auto key = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        // Columns 0, 1 and 2 follow kProof's select list: refreshed, online_key, ended. A NULL key
        // becomes an empty string.
        out.found = Proof{sqlite3_column_int64(st, 0), key ? key : "", sqlite3_column_int64(st, 2) != 0};
    } else if (rc != SQLITE_DONE) {
        out.failed = true;
    }
    return out;
}

bool SqliteDatabase::saveProof(const std::string& address, int64_t userId, int64_t now) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kSaveProof);
    return bindValues(st, address, userId, now) && stepChange(st) >= 0;
}

// Only an existing row is touched. For an unknown pair this changes nothing and still returns
// true.
bool SqliteDatabase::refreshProof(const std::string& address, int64_t userId, int64_t now) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* st = cached(kRefreshProof);
    return bindValues(st, address, userId, now) && stepChange(st) >= 0;
}

bool SqliteDatabase::endProofs(int64_t userId, const std::string& address, Proofs which) {
    std::lock_guard lock(m_mutex);
    if (which == Proofs::All) {
        sqlite3_stmt* st = cached(kEndAllProofs);
        return bindValues(st, userId) && stepChange(st) >= 0;
    }
    // Both statements take the user id as ?1 and the address as ?2, so one bind serves either.
    sqlite3_stmt* st = cached(which == Proofs::OfAddress ? kEndProofOfAddress : kEndOtherProofs);
    return bindValues(st, userId, address) && stepChange(st) >= 0;
}

// Takes no lock, because counter and changeCounter call it while already holding m_mutex.
Database::Lookup<Database::Counter> SqliteDatabase::readCounter(const std::string& kind, const std::string& address,
                                                                const std::string& account) {
    Lookup<Counter> out;
    sqlite3_stmt* st = cached(kReadCounter);
    if (!bindValues(st, kind, address, account)) {
        out.failed = true;
        return out;
    }
    Reset reset{st};
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        out.found = Counter{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                            sqlite3_column_int64(st, 3)};
    else if (rc != SQLITE_DONE)
        out.failed = true;
    return out;
}

Database::Lookup<Database::Counter> SqliteDatabase::counter(const std::string& kind, const std::string& address,
                                                            const std::string& account) {
    std::lock_guard lock(m_mutex);
    return readCounter(kind, address, account);
}

bool SqliteDatabase::changeCounter(const std::string& kind, const std::string& address, const std::string& account,
                             const CounterChange& change) {
    std::lock_guard lock(m_mutex);
    // IMMEDIATE takes the write lock before the read, so that two processes never both read the old count.
    return immediate([&] {
        const Lookup<Counter> old = readCounter(kind, address, account);
        if (old.failed) return false;
        // change receives the stored counter, or nothing when there is none. It returns the
        // counter to save, or nothing to delete the row.
        std::optional<Counter> next = change(old.found);
        if (next) {
            sqlite3_stmt* st = cached(kSaveCounter);
            return bindValues(st, kind, address, account, next->hits, next->windowStart, next->blockedUntil,
                              next->strikes) &&
                   stepChange(st) >= 0;
        }
        sqlite3_stmt* st = cached(kDeleteCounter);
        return bindValues(st, kind, address, account) && stepChange(st) >= 0;
    });
}

void SqliteDatabase::forgetStale(int64_t now, int64_t proofsBefore, int64_t countersBefore) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* proofs = cached(kForgetProofs);
    // Errors are not reported. The next call tries both deletions again.
    if (bindValues(proofs, proofsBefore)) stepChange(proofs);
    sqlite3_stmt* counters = cached(kForgetCounters);
    if (bindValues(counters, now, countersBefore)) stepChange(counters);
}

Rows SqliteDatabase::setupRows() {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* raw = nullptr;
    // Unlike setupRow, this returns every Setup row. It returns no rows at all, not even a header,
    // when the prepare fails.
    if (sqlite3_prepare_v2(m_db, "SELECT * FROM Setup ORDER BY id", -1, &raw, nullptr) != SQLITE_OK) return {};
    StmtPtr st(raw);
    return selectRows(raw).value_or(Rows{});
}

bool SqliteDatabase::setSetupField(const std::string& column, const std::string& value) {
    // The column name is spliced into the SQL text, so nothing is run unless isSetupField accepts
    // the name.
    if (!isSetupField(column)) return false;
    std::lock_guard lock(m_mutex);
    auto run = [&](const std::string& sql, const std::vector<std::string>& texts) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return false;
        StmtPtr st(raw);
        int n = 0;
        for (const std::string& t : texts)
            if (!bindOne(raw, ++n, t)) return false;
        return sqlite3_step(raw) == SQLITE_DONE;
    };
    // Adds a row with id 1 only when the table is empty. The update below then changes the row
    // with the lowest id.
    if (!run("INSERT INTO Setup (id) SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM Setup)", {})) return false;
    return run("UPDATE Setup SET " + column + " = ?1 WHERE id = (SELECT MIN(id) FROM Setup)", {value});
}

bool SqliteDatabase::clearSetup() {
    std::lock_guard lock(m_mutex);
    // Removes every Setup row. An up-to-date file is not given the row again on the next open.
    return sqlite3_exec(m_db, "DELETE FROM Setup", nullptr, nullptr, nullptr) == SQLITE_OK;
}

Rows SqliteDatabase::userRows() {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* raw = nullptr;
    // Prepared once per call and finalized when st goes out of scope, after selectRows has reset
    // it.
    if (sqlite3_prepare_v2(m_db, "SELECT * FROM users ORDER BY id", -1, &raw, nullptr) != SQLITE_OK) return {};
    StmtPtr st(raw);
    return selectRows(raw).value_or(Rows{});
}

Database::Change SqliteDatabase::setUserField(const std::string& username, const std::string& column,
                                        const std::string& value) {
    // As in setSetupField, the column name reaches the SQL text only after isUserField accepts it.
    if (!isUserField(column)) return Change::Failed;
    std::lock_guard lock(m_mutex);
    std::string sql = "UPDATE users SET " + column + " = ?2 WHERE username = ?1 COLLATE NOCASE";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) return Change::Failed;
    StmtPtr st(raw);
    Change done = Change::Failed;
    const bool committed = immediate([&] {
        if (bindOne(raw, 1, username) && bindOne(raw, 2, value) && sqlite3_step(raw) == SQLITE_DONE)
            done = sqlite3_changes(m_db) == 0 ? Change::NoSuchUser : Change::Done;
        // When endsProofs accepts the column, every proof of the matching user ends in the same
        // transaction as the update.
        if (done == Change::Done && endsProofs(column)) {
            sqlite3_stmt* end = nullptr;
            if (sqlite3_prepare_v2(m_db,
                                   "UPDATE gateway_proofs SET ended = 1 WHERE user_id IN "
                                   "(SELECT id FROM users WHERE username = ?1 COLLATE NOCASE)",
                                   -1, &end, nullptr) != SQLITE_OK)
                done = Change::Failed;
            StmtPtr endSt(end);
            if (done == Change::Done && (!bindOne(end, 1, username) || sqlite3_step(end) != SQLITE_DONE))
                done = Change::Failed;
        }
        return done != Change::Failed;
    });
    // A commit that fails turns even a done update into Failed, because the update was rolled
    // back.
    return committed ? done : Change::Failed;
}

bool SqliteDatabase::addUser(const std::string& username, const std::string& password, const std::string& email) {
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* raw = nullptr;
    // Only three columns are given. ip, zctime and the rest take their defaults, unlike
    // insertUser, which sets ip and zctime.
    if (sqlite3_prepare_v2(m_db, "INSERT INTO users (username, password, email) VALUES (?1, ?2, ?3)", -1, &raw,
                           nullptr) != SQLITE_OK)
        return false;
    StmtPtr st(raw);
    return bindOne(raw, 1, username) && bindOne(raw, 2, password) && bindOne(raw, 3, email) &&
           sqlite3_step(raw) == SQLITE_DONE;
}

void SqliteDatabase::setStatementTimeout(int milliseconds) {
    std::lock_guard lock(m_mutex);
    // Overrides the 5000 ms that open sets. It holds for every statement that runs after this
    // call.
    sqlite3_busy_timeout(m_db, milliseconds);
}

std::string SqliteDatabase::lastError() const {
    std::lock_guard lock(m_mutex);
    // This is the connection's most recent error, which may come from another caller's statement
    // than the one that failed.
    return sqlite3_errmsg(m_db);
}

} // namespace tk::gateway
