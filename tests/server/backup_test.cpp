// taoke-gateway backup: an online copy of the database file while the server holds it open and writes.
#include "command_line.h"
#include "database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tk::gateway;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "taoke-backup.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

struct Result {
    int status;
    std::string err;
};

Result run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    int status = RunCommand(args, out, err);
    return {status, err.str()};
}

std::vector<std::string> userNames(const std::string& path) {
    std::string error;
    auto db = Database::open(path, error);
    EXPECT_TRUE(db) << error;
    std::vector<std::string> names;
    if (!db) return names;
    Rows rows = db->userRows();
    for (size_t r = 1; r < rows.size(); ++r)
        names.push_back(rows[r][1]);
    return names;
}

} // namespace

TEST(Backup, ConsistentCopyWhileAWriterHoldsItsTransaction) {
    TempDir dir;
    const std::string live = dir.file("live.db"), copy = dir.file("copy.db");
    std::string error;
    auto server = Database::open(live, error); // stays open, as in a running gateway
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(server->addUser("abcdefgh", "Passw0rd", "me@qinghe.cn"));
    ASSERT_TRUE(server->addUser("second01", "Passw0rd", "two@qinghe.cn"));

    // Another process in the middle of a write: its row is not committed yet.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "BEGIN IMMEDIATE; INSERT INTO users (username, password, email) "
                           "VALUES ('pending1', 'x', 'p@qinghe.cn')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);

    Result r = run({"backup", "--db", live, "--to", copy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(userNames(copy), (std::vector<std::string>{"abcdefgh", "second01"}));

    // The next backup replaces the older one, committed row included.
    ASSERT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    r = run({"backup", "--db", live, "--to", copy});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(userNames(copy), (std::vector<std::string>{"abcdefgh", "second01", "pending1"}));
    EXPECT_EQ(server->userRows().size(), 4u); // the live file is untouched by the copies
}

TEST(Backup, RefusalsLeaveEveryFileAsItWas) {
    TempDir dir;
    const std::string live = dir.file("live.db"), junk = dir.file("junk.db"), missing = dir.file("missing.db");
    {
        std::string error;
        auto db = Database::open(live, error);
        ASSERT_TRUE(db) << error;
        ASSERT_TRUE(db->addUser("abcdefgh", "Passw0rd", "me@qinghe.cn"));
    }
    std::ofstream(junk) << "not a database, but somebody's file";
    const std::string newCopy = dir.file("new.db");
    const std::string sameFileOtherSpelling = (dir.path / "." / "live.db").string();

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"no --to", {"backup", "--db", live}, 2},
        {"no --db", {"backup", "--to", newCopy}, 2},
        {"empty --to", {"backup", "--db", live, "--to", ""}, 2},
        {"stray word", {"backup", "now", "--db", live, "--to", newCopy}, 2},
        {"source missing", {"backup", "--db", missing, "--to", newCopy}, 1},
        {"source no database", {"backup", "--db", junk, "--to", newCopy}, 1},
        {"onto itself", {"backup", "--db", live, "--to", live}, 1},
        {"onto itself, other spelling", {"backup", "--db", live, "--to", sameFileOtherSpelling}, 1},
        {"target folder missing", {"backup", "--db", live, "--to", dir.file("nowhere/copy.db")}, 1},
        // Not a file: the database server's own tools back it up.
        {"a PostgreSQL database", {"backup", "--db", "postgresql://taoke:secret@/gw?host=/nowhere", "--to", newCopy},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(r.err.empty());
        if (std::string(c.what) == "a PostgreSQL database") {
            EXPECT_NE(r.err.find("pg_dump"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(missing)) << "the backup created the file it was to copy";
        EXPECT_FALSE(fs::exists(newCopy)) << "a failed backup left a file behind";
        EXPECT_EQ(userNames(live), std::vector<std::string>{"abcdefgh"});
    }
    std::ifstream in(junk);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a database, but somebody's file");
}
