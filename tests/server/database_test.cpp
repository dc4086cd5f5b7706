// The gateway's database on each back end: its schema steps, the client's tables, and its own.
#include "backend_fixture.h"
#include "database.h"
#include "support/postgres_test_database.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <thread>

using tk::gateway::Database;
using tk::gateway::Rows;

namespace {

class BackendDatabase : public tk::test::OnEachBackend {
protected:
    void SetUp() override {
        OnEachBackend::SetUp();
        if (!ready()) return;
        db = open();
        ASSERT_TRUE(db);
    }
    std::unique_ptr<Database> open() {
        std::string error;
        auto opened = Database::open(dbSpec(), error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    std::unique_ptr<Database> db;
};
TAOKE_ON_EACH_BACKEND(BackendDatabase);

// The column of a users row by name.
std::string cell(const Rows& rows, size_t row, const std::string& column) {
    for (size_t c = 0; c < rows[0].size(); ++c)
        if (rows[0][c] == column) return rows.at(row)[c];
    return "<no column " + column + ">";
}


// What the version 1 databases of the migration tests hold after the steps: still no Setup row (they have
// none, as a maker who cleared it) and their one old account, found by name in any letter case, the password
// as it was.
void ExpectVersionOneRowsKept(Database& db) {
    EXPECT_EQ(db.setupRows().size(), 1u) << "a cleared Setup stays cleared: only the header";
    auto rows = db.usersByName("OLDUSER1");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1][2], "Passw0rd");
}

// Proofs and counters written, read, changed, forgotten when stale; account is a lower-case name.
void ExpectProofsAndCountersWork(Database& db, const std::string& account) {
    std::string upper = account;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto refreshed = [&](const std::string& address) -> std::optional<int64_t> {
        auto p = db.proof(address, 1);
        EXPECT_FALSE(p.failed);
        if (!p.found) return std::nullopt;
        return p.found->refreshed;
    };
    EXPECT_FALSE(refreshed("127.0.0.1"));
    ASSERT_TRUE(db.saveProof("127.0.0.1", 1, 100));
    ASSERT_TRUE(db.saveProof("127.0.0.1", 1, 160));
    EXPECT_EQ(refreshed("127.0.0.1"), 160);
    EXPECT_FALSE(refreshed("127.0.0.2"));

    ASSERT_TRUE(db.changeCounter("guess", "127.0.0.2", account, [](const auto& old) {
        EXPECT_FALSE(old);
        return std::optional<Database::Counter>(Database::Counter{1, 100, 0, 0});
    }));
    ASSERT_TRUE(db.changeCounter("guess", "127.0.0.2", account, [](const auto& old) {
        EXPECT_TRUE(old);
        Database::Counter c = old.value_or(Database::Counter{});
        c.hits = 2;
        c.blockedUntil = 700;
        c.strikes = 3;
        return std::optional<Database::Counter>(c);
    }));
    auto counter = db.counter("guess", "127.0.0.2", account).found;
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->hits, 2);
    EXPECT_EQ(counter->windowStart, 100);
    EXPECT_EQ(counter->blockedUntil, 700);
    EXPECT_EQ(counter->strikes, 3);
    EXPECT_FALSE(db.counter("guess", "127.0.0.2", upper).found) << "the caller folds the key";

    db.forgetStale(650, 200, 50);
    EXPECT_FALSE(refreshed("127.0.0.1"));
    EXPECT_TRUE(db.counter("guess", "127.0.0.2", account).found) << "still blocking";
    db.forgetStale(700, 200, 150);
    EXPECT_FALSE(db.counter("guess", "127.0.0.2", account).found);

    // A change that gives nothing deletes the row.
    ASSERT_TRUE(db.changeCounter("register", "127.0.0.3", "", [](const auto&) {
        return std::optional<Database::Counter>(Database::Counter{1, 1, 0, 0});
    }));
    ASSERT_TRUE(db.changeCounter("register", "127.0.0.3", "", [](const auto&) {
        return std::optional<Database::Counter>();
    }));
    EXPECT_FALSE(db.counter("register", "127.0.0.3", "").found);
}

} // namespace

TEST_P(BackendDatabase, NewDatabaseHasTheClientsTablesAndTheSetupRow) {
    const std::vector<std::string> columns = {"id",     "username", "password", "email",  "ip", "spare1",
                                              "spare2", "spare3",   "frozen",   "zxkey", "zctime", "zx"};
    EXPECT_EQ(db->userColumns(), columns);
    auto setup = db->setupRow();
    ASSERT_TRUE(setup);
    const Rows expected = {{"id", "name", "title", "version", "updatetime", "downurl", "noticeswitch", "notice"},
                           {"1", "青禾淘客", "青禾淘客", "1.001", "", "", "0", "欢迎使用青禾淘客，祝您采集愉快！"}};
    EXPECT_EQ(*setup, expected);
    EXPECT_EQ(db->setupRows(), expected);

    // The defaults of a row the admin command adds with three values.
    ASSERT_TRUE(db->addUser("adminAdd", "Passw0rd", "add@qinghe.cn"));
    const Rows users = db->userRows();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1], (std::vector<std::string>{"1", "adminAdd", "Passw0rd", "add@qinghe.cn", "", "", "", "", "0",
                                                  "", "", "0"}));
    auto zero = db->usersByName("nobody");
    ASSERT_TRUE(zero);
    EXPECT_EQ(*zero, Rows{columns}) << "no rows: the header alone";

    // A cleared Setup stays cleared when the database is opened again; the admin command makes it anew.
    ASSERT_TRUE(db->clearSetup());
    db.reset();
    db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(db->setupRows().size(), 1u);
    ASSERT_TRUE(db->setSetupField("version", "1.002"));
    EXPECT_EQ(db->setupRows().at(1).at(3), "1.002");
    EXPECT_EQ(db->setupRows().at(1).at(6), "0") << "the other columns take their defaults";
    EXPECT_FALSE(db->setSetupField("id", "2"));
}

TEST_P(BackendDatabase, NamesAndEmailsMatchWithoutRegardToAsciiCaseOnly) {
    ASSERT_EQ(db->insertUser("abcdefgh", "Passw0rd", "Me@qinghe.cn", "127.0.0.1", "1700000000"), 1);
    ASSERT_EQ(db->insertUser("用户Ä", "Passw0rd", "ä@qinghe.cn", "127.0.0.1", "1700000000"), 2);
    struct Insert {
        std::string name, email;
        bool written;
    };
    const std::vector<Insert> inserts = {
        {"ABCDEFGH", "new1@qinghe.cn", false}, {"AbCdEfGh", "new2@qinghe.cn", false},
        {"zyxwvuts", "me@QINGHE.CN", false},   {"用户ä", "new3@qinghe.cn", true}, // not ASCII: another name
        {"用户Ä", "new4@qinghe.cn", false},     {"user0005", "Ä@qinghe.cn", true},
        {"user0006", "new6@qinghe.cn", true},
    };
    for (const Insert& i : inserts)
        EXPECT_EQ(db->insertUser(i.name, "x", i.email, "", "").has_value(), i.written) << i.name << " " << i.email;

    struct Lookup {
        std::optional<Rows> rows;
        std::string found; // username, or "" for no row
    };
    const std::vector<Lookup> lookups = {
        {db->usersByName("ABCDEFGH"), "abcdefgh"},
        {db->usersByEmail("me@qinghe.CN"), "abcdefgh"},
        {db->usersByNameAndEmail("abcdEFGH", "ME@qinghe.cn"), "abcdefgh"},
        {db->usersByNameAndEmail("abcdefgh", "other@qinghe.cn"), ""},
        {db->usersByName("用户Ä"), "用户Ä"},
        {db->usersByName("用户ä"), "用户ä"},
        {db->usersByName("abcdefg"), ""},
        {db->usersByName("abcdefgh%"), ""},
        {db->usersByName("_bcdefgh"), ""},
    };
    for (const Lookup& l : lookups) {
        ASSERT_TRUE(l.rows);
        ASSERT_EQ(l.rows->size(), l.found.empty() ? 1u : 2u) << l.found;
        if (!l.found.empty()) {
            EXPECT_EQ(cell(*l.rows, 1, "username"), l.found);
        }
    }
    // Passwords come back as stored: the caller compares them byte for byte.
    EXPECT_EQ(cell(*db->usersByName("abcdefgh"), 1, "password"), "Passw0rd");

    ASSERT_TRUE(db->setOnline(1, "10.0.0.7", std::string(50, 'K'), "10.0.0.7", 100));
    ASSERT_TRUE(db->setPassword(1, "NewPass9"));
    ASSERT_TRUE(db->setOffline(99)) << "no such row, still run as written";
    auto row = db->userById(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(cell(*row, 1, "ip"), "10.0.0.7");
    EXPECT_EQ(cell(*row, 1, "zx"), "1");
    EXPECT_EQ(cell(*row, 1, "password"), "NewPass9");
    EXPECT_EQ(db->setUserField("ABCDEFGH", "frozen", "1"), Database::Change::Done);
    EXPECT_EQ(db->setUserField("nobody", "frozen", "1"), Database::Change::NoSuchUser);
    EXPECT_EQ(db->setUserField("abcdefgh", "id", "7"), Database::Change::Failed);
    EXPECT_EQ(db->setUserField("abcdefgh", "username", "x"), Database::Change::Failed);
    EXPECT_EQ(cell(*db->userById(1), 1, "frozen"), "1");
}

TEST_P(BackendDatabase, ProofsAndCountersAndTheirEnd) { ExpectProofsAndCountersWork(*db, "victim01"); }

// Connections of their own stand for gateway processes: no count is lost between a read and its write, also
// for a row that none of them has made yet.
TEST_P(BackendDatabase, ConnectionsOfTheirOwnCountTogether) {
    constexpr int kConnections = 4, kEach = 25;
    std::vector<std::unique_ptr<Database>> dbs;
    for (int i = 0; i < kConnections; ++i) {
        dbs.push_back(open());
        ASSERT_TRUE(dbs.back());
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (auto& each : dbs)
        threads.emplace_back([&, d = each.get()] {
            for (int n = 0; n < kEach; ++n)
                if (!d->changeCounter("guess", "127.0.0.2", "victim01", [](const auto& old) {
                        Database::Counter c = old.value_or(Database::Counter{0, 100, 0, 0});
                        ++c.hits;
                        return std::optional<Database::Counter>(c);
                    }))
                    ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    auto counter = db->counter("guess", "127.0.0.2", "victim01").found;
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->hits, kConnections * kEach);
}

TEST(GatewayDatabasePostgres, AVersionOneDatabaseGainsTheGatewaysTablesAndKeepsItsRows) {
    TAOKE_POSTGRES_OR_SKIP(pg);
    // A database as a gateway of schema version 1 left it.
    const std::string v1 =
        "CREATE TABLE gateway_schema (version INTEGER NOT NULL); INSERT INTO gateway_schema VALUES (1);"
        "CREATE TABLE Setup (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', title TEXT NOT NULL DEFAULT '',"
        " version TEXT NOT NULL DEFAULT '', updatetime TEXT NOT NULL DEFAULT '', downurl TEXT NOT NULL DEFAULT '',"
        " noticeswitch TEXT NOT NULL DEFAULT '0', notice TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE users (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, username TEXT NOT NULL,"
        " password TEXT NOT NULL DEFAULT '', email TEXT NOT NULL, ip TEXT NOT NULL DEFAULT '', spare1 TEXT NOT NULL"
        " DEFAULT '', spare2 TEXT NOT NULL DEFAULT '', spare3 TEXT NOT NULL DEFAULT '', frozen TEXT NOT NULL"
        " DEFAULT '0', zxkey TEXT NOT NULL DEFAULT '', zctime TEXT NOT NULL DEFAULT '', zx INTEGER NOT NULL"
        " DEFAULT 0);"
        "CREATE UNIQUE INDEX users_username_nocase ON users (lower(username COLLATE \"C\"));"
        "CREATE UNIQUE INDEX users_email_nocase ON users (lower(email COLLATE \"C\"));"
        "INSERT INTO users (username, password, email) VALUES ('oldUser1', 'Passw0rd', 'old@x.cn');";
    ASSERT_EQ(pg->run(v1), "");
    std::string error;
    auto db = Database::open(pg->uri(), error);
    ASSERT_TRUE(db) << error;
    ASSERT_NO_FATAL_FAILURE(ExpectVersionOneRowsKept(*db));
    ASSERT_TRUE(db->saveProof("127.0.0.1", 1, 100));
    EXPECT_EQ(db->proof("127.0.0.1", 1).found.value_or(Database::Proof{}).refreshed, 100);
    EXPECT_EQ(pg->run("SELECT version FROM gateway_schema"), "3");
    EXPECT_EQ(pg->run("SELECT count(*) FROM gateway_schema"), "1");
    db.reset();
    db = Database::open(pg->uri(), error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->userRows().size(), 2u);
    EXPECT_EQ(db->insertUser("newUser2", "Passw0rd", "new@x.cn", "", ""), 2) << "ids go on after the old rows";
}

TEST(GatewayDatabasePostgres, UnreachableOrMisnamedServerIsAnErrorNotACrash) {
    for (const std::string& uri : {std::string("postgresql://taoke@127.0.0.1:1/nothing"),
                                   std::string("postgres://taoke:secret@/nothing?host=/nonexistent-folder")}) {
        std::string error;
        EXPECT_FALSE(Database::open(uri, error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
    }
    EXPECT_EQ(Database::redacted("postgresql://taoke:secret@db.example:5432/gw?sslmode=require"),
              "postgresql://taoke:***@db.example:5432/gw?sslmode=require");
    EXPECT_EQ(Database::redacted("postgres://taoke@/gw?host=/run/pg&password=secret&port=5"),
              "postgres://taoke@/gw?host=/run/pg&password=***&port=5");
    EXPECT_EQ(Database::redacted("/var/lib/taoke/gateway.db"), "/var/lib/taoke/gateway.db");
}

TEST(GatewayDatabaseSqlite, AVersionOneFileGainsTheGatewaysTablesAndKeepsItsRows) {
    const std::string path = tk::test::tempPath("v1.db");
    {
        // A file as the first gateway left it: the client's tables at user_version 1.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        const char* v1 =
            "CREATE TABLE Setup (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT '', title TEXT NOT NULL "
            "DEFAULT '', version TEXT NOT NULL DEFAULT '', updatetime TEXT NOT NULL DEFAULT '', downurl "
            "TEXT NOT NULL DEFAULT '', noticeswitch TEXT NOT NULL DEFAULT '0', notice TEXT NOT NULL "
            "DEFAULT '');"
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE "
            "COLLATE NOCASE, password TEXT NOT NULL DEFAULT '' COLLATE NOCASE, email TEXT NOT NULL "
            "UNIQUE COLLATE NOCASE, ip TEXT NOT NULL DEFAULT '', spare1 TEXT NOT NULL DEFAULT '', spare2 "
            "TEXT NOT NULL DEFAULT '', spare3 TEXT NOT NULL DEFAULT '', frozen TEXT NOT NULL DEFAULT '0', "
            "zxkey TEXT NOT NULL DEFAULT '', zctime TEXT NOT NULL DEFAULT '', zx INTEGER NOT NULL "
            "DEFAULT 0);"
            "INSERT INTO users (username, password, email) VALUES ('oldUser1', 'Passw0rd', 'old@x.cn');"
            "PRAGMA user_version=1;";
        ASSERT_EQ(sqlite3_exec(raw, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    std::string error;
    auto db = Database::open(path, error);
    ASSERT_TRUE(db) << error;
    ASSERT_NO_FATAL_FAILURE(ExpectVersionOneRowsKept(*db));

    ASSERT_NO_FATAL_FAILURE(ExpectProofsAndCountersWork(*db, "olduser1"));

    // Opened again, nothing is stepped twice.
    db.reset();
    db = Database::open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->userRows().size(), 2u);
}
