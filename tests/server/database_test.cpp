// The gateway's database file: its schema steps and its own tables.
#include "database.h"
#include "support/server_process.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using tk::gateway::Database;

TEST(GatewayDatabaseFile, AVersionOneFileGainsTheGatewaysTablesAndKeepsItsRows) {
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
    EXPECT_EQ(db->setupRows().size(), 1u) << "a cleared Setup stays cleared: only the header";
    auto rows = db->usersByName("OLDUSER1");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[1][2], "Passw0rd");

    EXPECT_FALSE(db->proofTime("127.0.0.1", 1));
    ASSERT_TRUE(db->saveProof("127.0.0.1", 1, 100));
    ASSERT_TRUE(db->saveProof("127.0.0.1", 1, 160));
    EXPECT_EQ(db->proofTime("127.0.0.1", 1), 160);
    EXPECT_FALSE(db->proofTime("127.0.0.2", 1));

    ASSERT_TRUE(db->changeCounter("guess", "127.0.0.2", "olduser1", [](const auto& old) {
        EXPECT_FALSE(old);
        return std::optional<Database::Counter>(Database::Counter{1, 100, 0, 0});
    }));
    ASSERT_TRUE(db->changeCounter("guess", "127.0.0.2", "olduser1", [](const auto& old) {
        EXPECT_TRUE(old);
        Database::Counter c = *old;
        c.hits = 2;
        c.blockedUntil = 700;
        return std::optional<Database::Counter>(c);
    }));
    auto counter = db->counter("guess", "127.0.0.2", "olduser1");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->hits, 2);
    EXPECT_EQ(counter->windowStart, 100);
    EXPECT_EQ(counter->blockedUntil, 700);

    // Stale state goes: the proof refreshed before 200, the counter once its block and window are over.
    db->forgetStale(650, 200, 50);
    EXPECT_FALSE(db->proofTime("127.0.0.1", 1));
    EXPECT_TRUE(db->counter("guess", "127.0.0.2", "olduser1")) << "still blocking";
    db->forgetStale(700, 200, 150);
    EXPECT_FALSE(db->counter("guess", "127.0.0.2", "olduser1"));

    // Opened again, nothing is stepped twice.
    db.reset();
    db = Database::open(path, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->userRows().size(), 2u);
}
