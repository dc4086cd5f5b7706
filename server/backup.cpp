#include "backup.h"

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace tk::gateway {
namespace {

struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

bool openFile(Connection& c, const std::string& path, int flags, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &c.db, flags, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(c.db, 5000);
        return true;
    }
    error = "cannot open " + path + ": " + (c.db ? sqlite3_errmsg(c.db) : "out of memory");
    return false;
}

} // namespace

bool BackupDatabase(const std::string& from, const std::string& to, std::string& error) {
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec)) {
        // Copying a file onto itself through two connections would wipe it.
        error = "the backup would overwrite the database itself: " + to;
        return false;
    }
    Connection source, target;
    if (!openFile(source, from, SQLITE_OPEN_READONLY, error)) return false;
    // A file that is no database (or a typo'd path opened as a new empty one) shows here, before the copy.
    if (sqlite3_exec(source.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = "cannot read " + from + ": " + sqlite3_errmsg(source.db);
        return false;
    }
    const bool existed = std::filesystem::exists(to, ec);
    if (!openFile(target, to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) return false;

    sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
    if (!backup) {
        error = "cannot back up to " + to + ": " + sqlite3_errmsg(target.db);
        return false;
    }
    // All pages in one step: one read transaction gives a consistent snapshot, and in WAL mode it does not
    // hold up the server's writers. A busy lock (a checkpoint, another writer on the target) is waited out.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE) rc = finished;
    if (rc != SQLITE_DONE && rc != SQLITE_OK) {
        error = "backup to " + to + " failed: " + sqlite3_errstr(rc);
        sqlite3_close(target.db);
        target.db = nullptr;
        // No empty file left where there was none; an older backup stays as it was (the copy rolled back).
        if (!existed) std::filesystem::remove(to, ec);
        return false;
    }
    return true;
}

} // namespace tk::gateway
