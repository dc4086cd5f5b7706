// The private PostgreSQL server the back-end tests stand on: each test's database is its own, is UTF-8 and
// folds letter case as SQLite's NOCASE does (ASCII only), and goes with the test.
#include "support/postgres_test_database.h"

#include <gtest/gtest.h>

TEST(PostgresFixture, EachTestDatabaseIsPrivateUtf8AndAsciiCaseFolding) {
    TAOKE_POSTGRES_OR_SKIP(a);
    TAOKE_POSTGRES_OR_SKIP(b);
    ASSERT_NE(a->name(), b->name());
    EXPECT_EQ(a->run("CREATE TABLE only_here (v text)"), "");
    EXPECT_EQ(a->run("SELECT count(*) FROM only_here"), "0");
    EXPECT_EQ(b->run("SELECT count(*) FROM only_here").rfind("ERROR: ", 0), 0u);
    EXPECT_EQ(a->run("SHOW server_encoding"), "UTF8");
    EXPECT_EQ(a->run("SELECT lower('ABC\xC3\x84')"), "abc\xC3\x84"); // Ä stays: ASCII folding only

    const std::string name = a->name();
    const std::string admin = a->adminUri();
    a.reset();
    std::string skip, failure;
    auto probe = tk::test::PostgresTestDatabase::create(skip, failure);
    ASSERT_TRUE(probe) << failure;
    EXPECT_EQ(probe->run("SELECT count(*) FROM pg_database WHERE datname = '" + name + "'"), "0");
}
