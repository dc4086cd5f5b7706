/*
 * Runs the gateway client end to end against a gateway fixture process that is started fresh for
 * each test. SetUp starts the server, points the app's gateway and probe URLs at it, and connects,
 * so every test body begins with a connected descriptor. The tests then check the Setup row and
 * bootstrap, the insert and log-in select shapes with duplicate refusal, the statement allow-list,
 * and the command-line tool's gateway query and exec subcommands with their exit codes. The two
 * helpers build the exact statement texts that the tests expect the gateway to accept.
 */
#include "app/bootstrap.h"
#include "gateway/gateway_client.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "text/encoding.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace tk;

namespace {

// Address and timestamp are fixed, so only name, password and e-mail vary between calls.
// ExecuteGateway returns 1 when the row is added and 0 when the gateway refuses it.
std::string insertUser(const std::string& name, const std::string& password, const std::string& email) {
    return "INSERT INTO users (`username`,`password`,`email`,`ip`,`zctime`) VALUES ('" + name + "','" + password +
           "','" + email + "','127.0.0.1','2026-12-11 12:00:00')";
}

// The allow-list test expects this exact shape to pass, while a bare select on users, or one with
// an extra or-clause, is refused.
std::string logInSelect(const std::string& name, const std::string& password) {
    return "select * from users where username='" + name + "' and password='" + password + "'";
}

class GatewayRoundTrip : public ::testing::Test {
protected:
    // A fatal assertion here stops SetUp, and gtest then skips the test body, so no test runs
    // without a started server and a connection.
    void SetUp() override {
        ASSERT_FALSE(tk::test::gatewayBinary().empty()) << "taoke-gateway is not built";
        ASSERT_TRUE(server.start()) << server.error();
        // Both URLs are set on app before ConnectGateway receives it, and the bootstrap test later
        // relies on app pointing at the fixture.
        app.settings.gatewayBase = server.baseUrl();
        app.settings.probeUrl = server.baseUrl();
        gateway = ConnectGateway(app, server.baseUrl(), "link.asp", "q,k,z,b,x,l,p,u,f,j,c", 1, 1);
        ASSERT_EQ(gateway.connected, 1);
    }

    tk::test::GatewayFixture server;
    AppState app;
    GatewayDescriptor gateway;
};

// Counts calls instead of showing anything, so a test can check that bootstrap hid the connection
// picture exactly once and raised no message.
struct SilentView : BootstrapView {
    int hidden = 0;
    int messages = 0;
    void hideConnectionPicture() override { ++hidden; }
    std::string nameLabelCaption() override { return Gbk("青禾淘客"); }
    void showMessage(const Message&) override { ++messages; }
};

} // namespace

TEST_F(GatewayRoundTrip, SetupRowAndBootstrap) {
    EXPECT_EQ(app.clientIp, "127.0.0.1");
    EXPECT_GT(app.serverClock(), 1600000000);
    ResultTable setup = QueryGateway(gateway, "select top 1 * from Setup");
    ASSERT_EQ(RowCount(setup), 1);
    // Cells are addressed column first and then row, both counted from 1. The CLI header below
    // lists id, name, title, version, so column 4 of row 1 is the version.
    EXPECT_EQ(CellText(setup, 4, 1), "1.001");

    SilentView view;
    EXPECT_EQ(bootstrap(app, view), BootstrapOutcome::Ready);
    EXPECT_EQ(app.latestVersion, "1.001");
    EXPECT_EQ(view.hidden, 1);
    EXPECT_EQ(view.messages, 0);
}

TEST_F(GatewayRoundTrip, InsertLogInSelectAndDuplicates) {
    const std::string name = Gbk("青禾用户");
    ASSERT_EQ(ExecuteGateway(gateway, insertUser(name, "pw1", "qh@example.com")), 1);

    ResultTable user = QueryGateway(gateway, logInSelect(name, "pw1"));
    ASSERT_EQ(RowCount(user), 1);
    // In the users row, columns 2 to 4 hold username, password and e-mail, and column 9 must read
    // 0 for a new account.
    EXPECT_EQ(CellText(user, 2, 1), name);
    EXPECT_EQ(CellText(user, 3, 1), "pw1");
    EXPECT_EQ(CellText(user, 4, 1), "qh@example.com");
    EXPECT_EQ(CellText(user, 9, 1), "0") << "a new account is not frozen";
    // A wrong password gives 0 rows, which is not the -1 that a refused statement gives.
    EXPECT_EQ(RowCount(QueryGateway(gateway, logInSelect(name, "wrong"))), 0);

    // The same name again, in any letter case, or the same e-mail address: refused, nothing added.
    ASSERT_EQ(ExecuteGateway(gateway, insertUser("Bob", "x", "bob@example.com")), 1);
    // Each of these three inserts repeats the name (Bob, then BOB) or the e-mail address in
    // another case. The count of 1 afterwards shows that none of them was added.
    EXPECT_EQ(ExecuteGateway(gateway, insertUser("Bob", "y", "other@example.com")), 0);
    EXPECT_EQ(ExecuteGateway(gateway, insertUser("BOB", "y", "other2@example.com")), 0);
    EXPECT_EQ(ExecuteGateway(gateway, insertUser("Carol", "y", "BOB@example.com")), 0);
    EXPECT_EQ(RowCount(QueryGateway(gateway, "select * from users where username='Bob'")), 1);
}

TEST_F(GatewayRoundTrip, StatementsOutsideTheAllowListAreRefused) {
    ASSERT_EQ(ExecuteGateway(gateway, insertUser("A", "P", "a@example.com")), 1);
    // For each statement both paths refuse it: exec returns 0 and query returns -1 rows.
    for (const std::string sql : {"drop table users", "select * from users", "delete from users",
                                  "select * from users where username='A' or '1'='1'"}) {
        EXPECT_EQ(ExecuteGateway(gateway, sql), 0) << sql;
        EXPECT_EQ(RowCount(QueryGateway(gateway, sql)), -1) << sql;
    }
    EXPECT_EQ(RowCount(QueryGateway(gateway, logInSelect("A", "P"))), 1) << "the users table is untouched";
}

TEST_F(GatewayRoundTrip, CommandLineTool) {
    ASSERT_FALSE(tk::test::cliBinary().empty());
    // Runs the tool with a 60-second limit and returns its exit code, with stdout written to out.
    auto run = [&](const QStringList& args, std::string* out) {
        QProcess p;
        p.start(QString::fromStdString(tk::test::cliBinary()), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        *out = p.readAllStandardOutput().toStdString();
        return p.exitCode();
    };
    const QString base = QString::fromStdString(server.baseUrl());
    std::string out;
    EXPECT_EQ(run({"gateway", "query", "select top 1 * from Setup", "--gateway", base}, &out), 0);
    // Query output is a tab-separated header line followed by one line per row.
    EXPECT_EQ(out.substr(0, out.find('\n')), "id\tname\ttitle\tversion\tupdatetime\tdownurl\tnoticeswitch\tnotice");
    const std::string row = out.substr(out.find('\n') + 1);
    EXPECT_EQ(row.rfind("1\t青禾淘客\t青禾淘客\t1.001\t", 0), 0u) << row;

    EXPECT_EQ(run({"gateway", "exec", insertUser("用户", "p", "u@example.com").c_str(), "--gateway", base}, &out), 0);
    EXPECT_EQ(out, "1\n");
    // The name check of registration sees that the row is there, and nothing of it.
    EXPECT_EQ(run({"gateway", "query", "select * from users where username='用户'", "--gateway", base}, &out), 0);
    // Eleven tabs between two newlines is a row of twelve empty cells.
    EXPECT_NE(out.find("\n" + std::string(11, '\t') + "\n"), std::string::npos) << out;
    EXPECT_EQ(run({"gateway", "query", logInSelect("用户", "p").c_str(), "--gateway", base}, &out), 0);
    EXPECT_NE(out.find("\n1\t用户\tp\tu@example.com\t"), std::string::npos) << out;
    // A refused exec exits 1 and still prints its count, 0.
    EXPECT_EQ(run({"gateway", "exec", "drop table users", "--gateway", base}, &out), 1);
    EXPECT_EQ(out, "0\n");
    // With no gateway at this address, the tool exits 2 rather than 1.
    EXPECT_EQ(run({"gateway", "query", "select top 1 * from Setup", "--gateway", "127.0.0.1:1"}, &out), 2);
}
