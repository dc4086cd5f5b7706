// taoke-gateway on PostgreSQL where it differs from a file: a database server that goes away under load, and
// one that is not there at start.
#include "command_line.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "support/postgres_test_database.h"
#include "wire_client.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <libpq-fe.h>

#include <csignal>
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

using namespace tk;
using namespace tk::test;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A loopback port nobody listens on.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

TEST(GatewayOnPostgres, ConnectionsKilledMidLoadLoseNoAcknowledgedWrite) {
    TAOKE_POSTGRES_OR_SKIP(pg);
    GatewayFixture gw(pg->uri());
    ASSERT_TRUE(gw.start(GatewayFixture::generousLimits())) << gw.error();

    // Registrations from four clients; each "0" is a write the gateway has acknowledged.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            Wire w(gw.port());
            for (int i = 0; !stop; ++i) {
                const std::string name = "load" + std::to_string(t) + "x" + std::to_string(i);
                if (w.execute(InsertSql(name, "Passw0rd", name + "@x.cn")) == "0") {
                    std::lock_guard lock(mutex);
                    acknowledged.push_back(name);
                } else {
                    ++failed;
                }
                // The heartbeat of a client that registered: its proof is read back.
                if (i % 5 == 0) w.query("select * from users where id=1");
            }
        });
    int killed = 0;
    for (int k = 0; k < 6; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string n = pg->run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE datname = "
                                      "current_database() AND pid <> pg_backend_pid()");
        ASSERT_EQ(n.rfind("ERROR", 0), std::string::npos) << n;
        killed += std::stoi(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    for (auto& c : clients) c.join();
    EXPECT_GT(killed, 0) << "the gateway held no connection to kill";
    ASSERT_FALSE(acknowledged.empty());

    // Served again at once, on the connections it opened anew.
    Wire w(gw.port());
    EXPECT_EQ(w.execute(InsertSql("afterKill", "Passw0rd", "after@x.cn")), "0");
    EXPECT_EQ(RowCount(w.query(LoginSql("afterKill", "Passw0rd"))), 1);

    std::string users;
    ASSERT_TRUE(gw.admin({"users", "list"}, &users)) << gw.error();
    int lost = 0;
    for (const std::string& name : acknowledged)
        if (!contains(users, "\t" + name + "\t")) ++lost;
    EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged (" << failed.load() << " failed, " << killed
                       << " connections killed)";
    EXPECT_TRUE(gw.running());
    EXPECT_TRUE(contains(gw.log(), "database: a connection had been lost; connected again")) << gw.log();
}

// An administrator's session that holds an account's row: the gateway's write waits for it a while, then
// fails, and its worker is free again; once the row is let go the write goes through.
TEST(GatewayOnPostgres, ARowHeldElsewhereFailsTheWriteAfterAWaitNotNever) {
    TAOKE_POSTGRES_OR_SKIP(pg);
    GatewayFixture gw(pg->uri());
    ASSERT_TRUE(gw.start()) << gw.error();
    Wire w(gw.port());
    ASSERT_EQ(w.execute(InsertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");

    PGconn* holder = PQconnectdb(pg->uri().c_str());
    ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
    PQclear(PQexec(holder, "BEGIN"));
    PQclear(PQexec(holder, "SELECT * FROM users WHERE id = 1 FOR UPDATE"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.execute(OfflineSql("1")), "1");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_EQ(Wire(gw.port()).get("/link.asp?C=4"), "127.0.0.1");
    PQclear(PQexec(holder, "ROLLBACK"));
    PQfinish(holder);
    EXPECT_EQ(w.execute(OfflineSql("1")), "0");
}

TEST(GatewayOnPostgres, ServerDownAtStartIsAClearMessageAndAFailure) {
    const std::string uri = "postgresql://taoke:secret@127.0.0.1:" + std::to_string(closedPort()) + "/gateway";
    // The admin commands, in this process: an answer, not a crash.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"users", "list"}, {"setup", "show"}, {"users", "add", "a1234567", "b", "c@x.cn"}}) {
        std::vector<std::string> full = args;
        full.insert(full.end(), {"--db", uri});
        std::ostringstream out, err;
        EXPECT_EQ(gateway::RunCommand(full, out, err), 1) << args[0];
        EXPECT_TRUE(contains(err.str(), "cannot open postgresql://taoke:***@127.0.0.1:")) << err.str();
        EXPECT_FALSE(contains(err.str(), "secret")) << err.str();
    }
    // serve, as the program.
    QProcess p;
    p.start(QString::fromStdString(gatewayBinary()),
            {"serve", "--db", QString::fromStdString(uri), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_TRUE(contains(err, "cannot open postgresql://taoke:***@127.0.0.1:")) << err;
    EXPECT_TRUE(contains(err, "Connection refused") || contains(err, "connection")) << err;
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
}

// A newer gateway's schema step, or the maker's own column, while this gateway runs: its prepared "select *"
// statements are made again and its answers carry the new column, the client's positions unchanged.
TEST(GatewayOnPostgres, AColumnAddedUnderARunningGatewayIsFollowed) {
    TAOKE_POSTGRES_OR_SKIP(pg);
    GatewayFixture gw(pg->uri());
    ASSERT_TRUE(gw.start()) << gw.error();
    Wire owner(gw.port()), stranger(gw.port(), "127.0.0.2");
    const std::string key(50, 'K');
    ASSERT_EQ(owner.execute(InsertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    ASSERT_EQ(RowCount(owner.query(LoginSql("abcdefgh", "Passw0rd"))), 1);
    ASSERT_EQ(owner.execute(OnlineSql("1", key)), "0");
    ASSERT_EQ(RowCount(owner.query(ByIdSql("1"))), 1);

    ASSERT_EQ(pg->run("ALTER TABLE users ADD COLUMN remark TEXT NOT NULL DEFAULT 'new'"), "");
    ResultTable beat = owner.query(ByIdSql("1"));
    ASSERT_EQ(RowCount(beat), 1);
    EXPECT_EQ(beat.cols, 13);
    EXPECT_EQ(CellText(beat, 10, 1), key);
    EXPECT_EQ(CellText(beat, 13, 1), "new");
    ResultTable login = owner.query(LoginSql("abcdefgh", "Passw0rd"));
    ASSERT_EQ(RowCount(login), 1);
    EXPECT_EQ(CellText(login, 9, 1), "0");
    ResultTable refused = stranger.query(ByIdSql("1"));
    EXPECT_EQ(RowCount(refused), 0);
    EXPECT_EQ(refused.cols, 13) << "the header of a users answer follows the table";
    EXPECT_TRUE(contains(gw.log(), "database: statement user-by-id prepared again after SQLSTATE 0A000"))
        << gw.log();
}

// The database server's processes stop answering (SIGSTOP: a hung host, a storage stall): a request fails at
// the statement deadline instead of waiting as long as the client does, and the gateway serves again once the
// server is back.
TEST(GatewayOnPostgres, AServerThatStopsAnsweringFailsTheRequestAtTheDeadline) {
    TAOKE_POSTGRES_OR_SKIP(pg);
    GatewayFixture gw(pg->uri());
    ASSERT_TRUE(gw.start({"--statement-timeout", "1"})) << gw.error();
    Wire owner(gw.port());
    ASSERT_EQ(owner.execute(InsertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    ASSERT_EQ(RowCount(owner.query(LoginSql("abcdefgh", "Passw0rd"))), 1);
    ASSERT_EQ(owner.execute(OnlineSql("1", std::string(50, 'K'))), "0");

    // Only this test's own database's sessions: other tests share the server.
    const std::string list = pg->run("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE datname = "
                                     "current_database() AND application_name = 'taoke-gateway'");
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(list.rfind("ERROR", 0), std::string::npos) << list;
    std::vector<pid_t> stopped;
    for (size_t start = 0; start < list.size();) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        stopped.push_back(static_cast<pid_t>(std::stol(list.substr(start, comma - start))));
        start = comma + 1;
    }
    for (pid_t pid : stopped) ASSERT_EQ(::kill(pid, SIGSTOP), 0) << pid;

    // The client waits 30 s; the gateway answers long before, as for a failure.
    ResultTable beat = owner.query(ByIdSql("1"));
    EXPECT_EQ(owner.lastStatus, 200);
    EXPECT_LE(RowCount(beat), 0);
    EXPECT_TRUE(contains(gw.log(), "database: a statement had no answer within 1000 ms; its connection was dropped"))
        << gw.log();
    // The heartbeat's first statement reads its proof: one that cannot be read refuses.
    EXPECT_TRUE(contains(gw.log(), "database: a proof could not be read: refused")) << gw.log();

    for (pid_t pid : stopped) ::kill(pid, SIGCONT);
    EXPECT_EQ(RowCount(owner.query(ByIdSql("1"))), 1) << gw.log();
}
