#pragma once
// The one fixture of the tests that run on every database back end: the test's parameter is a factory that
// makes a fresh database of one back end (an SQLite file, a database on the tests' private PostgreSQL server)
// and hands its --db spec to a gateway fixture of the test's own.
#include "support/gateway_fixture.h"
#include "support/postgres_test_database.h"
#include "support/server_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tk::test {

class TestBackend {
public:
    virtual ~TestBackend() = default;
    virtual std::string spec() const = 0; // what --db takes
    virtual bool postgres() const = 0;
};

class SqliteTestBackend final : public TestBackend {
public:
    std::string spec() const override { return m_path; }
    bool postgres() const override { return false; }

private:
    std::string m_path = tempPath("gateway.db");
};

class PostgresTestBackend final : public TestBackend {
public:
    explicit PostgresTestBackend(std::unique_ptr<PostgresTestDatabase> db) : m_db(std::move(db)) {}
    std::string spec() const override { return m_db->uri(); }
    bool postgres() const override { return true; }
    const PostgresTestDatabase& database() const { return *m_db; }

private:
    std::unique_ptr<PostgresTestDatabase> m_db;
};

// Nothing, and why in skip (not installed) or failure (installed but not reachable).
using BackendFactory = std::unique_ptr<TestBackend> (*)(std::string& skip, std::string& failure);

struct BackendParam {
    const char* name;
    BackendFactory make;
};

inline const BackendParam kSqliteBackend{"SQLite", [](std::string&, std::string&) -> std::unique_ptr<TestBackend> {
                                             return std::make_unique<SqliteTestBackend>();
                                         }};
inline const BackendParam kPostgresBackend{
    "PostgreSQL", [](std::string& skip, std::string& failure) -> std::unique_ptr<TestBackend> {
        auto db = PostgresTestDatabase::create(skip, failure);
        if (!db) return nullptr;
        return std::make_unique<PostgresTestBackend>(std::move(db));
    }};

inline std::string BackendName(const ::testing::TestParamInfo<BackendParam>& info) { return info.param.name; }

class OnEachBackend : public ::testing::TestWithParam<BackendParam> {
protected:
    OnEachBackend() : m_backend(GetParam().make(m_skip, m_failure)), gw(backendSpec()) {}

    // Derived SetUps call this first and return when it skipped or failed.
    void SetUp() override {
        if (!m_backend && !m_skip.empty()) GTEST_SKIP() << m_skip;
        ASSERT_TRUE(m_backend) << m_failure;
    }
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }

    std::string dbSpec() const { return m_backend->spec(); }
    bool onPostgres() const { return m_backend && m_backend->postgres(); }
    // The PostgreSQL database itself (only on that back end), for statements of the test's own.
    const PostgresTestDatabase& postgres() const {
        return static_cast<const PostgresTestBackend&>(*m_backend).database();
    }

private:
    std::string backendSpec() const { return m_backend ? m_backend->spec() : tempPath("unused.db"); }
    std::string m_skip, m_failure;
    std::unique_ptr<TestBackend> m_backend;

protected:
    GatewayFixture gw; // after the back end, so that the gateway stops before its database goes
};

} // namespace tk::test

#define TAOKE_ON_EACH_BACKEND(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite, ::testing::Values(::tk::test::kSqliteBackend,                 \
                                                                ::tk::test::kPostgresBackend),              \
                             ::tk::test::BackendName)
