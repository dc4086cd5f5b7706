// taoke-gateway spoken to over loopback HTTP, the way the client speaks to it.
#include "backend_fixture.h"
#include "database.h"
#include "wire/codec.h"
#include "wire/result_table.h"
#include "support/gateway_fixture.h"
#include "text/encoding.h"
#include "wire_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QString>
#include <atomic>
#include <thread>

using namespace tk;
using tk::test::GatewayFixture;

namespace {

using tk::test::Wire;

std::string insertSql(const std::string& name, const std::string& password, const std::string& email) {
    return tk::test::InsertSql(name, password, email);
}
std::string loginSql(const std::string& name, const std::string& password) {
    return tk::test::LoginSql(name, password);
}

// On each back end: the same answers, byte for byte.
class GatewayWire : public tk::test::OnEachBackend {
protected:
    void SetUp() override {
        OnEachBackend::SetUp();
        if (!ready()) return;
        ASSERT_TRUE(gw.start()) << gw.error();
    }
    std::string adminOut(const QStringList& args) {
        std::string out;
        EXPECT_TRUE(gw.admin(args, &out)) << gw.error();
        return out;
    }
    std::string usersList() { return adminOut({"users", "list"}); }
};
TAOKE_ON_EACH_BACKEND(GatewayWire);

class GatewayDatabase : public tk::test::OnEachBackend {};
TAOKE_ON_EACH_BACKEND(GatewayDatabase);

} // namespace

TEST_P(GatewayWire, ProbeIpAndClock) {
    Wire w(gw.port());
    EXPECT_EQ(w.get("/"), "ok");
    EXPECT_EQ(w.get("/link.asp?C=4"), "127.0.0.1");
    const std::string clock = w.get("/link.asp?C=3");
    ASSERT_FALSE(clock.empty());
    EXPECT_EQ(clock.find_first_not_of("0123456789"), std::string::npos) << clock;
    EXPECT_GT(std::stoll(clock), 1600000000LL);
    EXPECT_EQ(w.get("/link.asp?C=5"), "-1");
    EXPECT_EQ(w.get("/link.asp"), "-1");
    EXPECT_EQ(w.get("/other.asp?C=4"), "-1");
}

TEST(GatewayOptions, FixedClockAndOwnSymbolList) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.start({"--fixed-clock", "0", "--symbols", "a,b,c,d,e,f,g,h,i,j,k"})) << gw.error();
    Wire w(gw.port());
    EXPECT_EQ(w.get("/link.asp?C=3"), "0");
    // The built-in list is now the wrong one.
    EXPECT_TRUE(w.query("select top 1 * from Setup").empty());
    w.symbols = SplitSymbolList("a,b,c,d,e,f,g,h,i,j,k");
    EXPECT_EQ(RowCount(w.query("select top 1 * from Setup")), 1);
}

// Two gateway processes on one port: the kernel shares the connections out, and either goes on alone.
TEST(GatewayOptions, ReusePortLetsTwoGatewaysShareOnePort) {
    GatewayFixture a;
    ASSERT_TRUE(a.start({"--reuse-port"})) << a.error();
    const QString listen = "127.0.0.1:" + QString::number(a.port());
    GatewayFixture b(a.dbPath());
    EXPECT_FALSE(b.start({"--listen", listen})) << "without the flag the port is taken";
    ASSERT_TRUE(b.start({"--listen", listen, "--reuse-port"})) << b.error();
    ASSERT_EQ(Wire(a.port()).execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(RowCount(Wire(a.port()).query(loginSql("abcdefgh", "Passw0rd"))), 1) << i;
    a.stop();
    EXPECT_EQ(RowCount(Wire(b.port()).query(loginSql("abcdefgh", "Passw0rd"))), 1);
}

TEST_P(GatewayWire, SetupRowWithAndWithoutClockStamp) {
    Wire w(gw.port());
    ResultTable t = w.query("select top 1 * from Setup");
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(t.cols, 8);
    EXPECT_EQ(CellText(t, 4, 1), "1.001");
    EXPECT_EQ(CellText(t, 6, 1), "");
    EXPECT_EQ(CellText(t, 7, 1), "0");
    EXPECT_EQ(CellText(t, 8, 1), Gbk("欢迎使用青禾淘客，祝您采集愉快！"));
    EXPECT_EQ(CellText(t, 4, 0), "version");
    const std::string plain = w.plainQuery("select top 1 * from Setup");
    EXPECT_EQ(plain.substr(plain.size() - 6), Gbk("愉快！")); // no trailer without a stamp

    w.stamp = 1700000000;
    t = w.query("select top 1 * from Setup");
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(CellText(t, 8, 1), Gbk("欢迎使用青禾淘客，祝您采集愉快！"));
    // Read without clock mode, the trailer shows: ten digits after the rows.
    std::string raw = Unscramble(w.post("C=2&post=" + w.scrambled("select top 1 * from Setup")), false);
    ASSERT_GT(raw.size(), 10u);
    EXPECT_EQ(raw.substr(0, raw.size() - 10), plain);
    EXPECT_EQ(raw.substr(raw.size() - 10).find_first_not_of("0123456789"), std::string::npos);
}

TEST_P(GatewayWire, RegisterLogInAndLetterCase) {
    Wire w(gw.port());
    w.stamp = 1700000000;
    EXPECT_EQ(RowCount(w.query("select * from users where username='abcdefgh'")), 0);
    EXPECT_EQ(RowCount(w.query("select * from users where email='me@qinghe.cn'")), 0);
    EXPECT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "Me@qinghe.cn")), "0");

    ResultTable t = w.query(loginSql("abcdefgh", "Passw0rd"));
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(t.cols, 12);
    EXPECT_EQ(CellText(t, 1, 1), "1");
    EXPECT_EQ(CellText(t, 2, 1), "abcdefgh");
    EXPECT_EQ(CellText(t, 3, 1), "Passw0rd");
    EXPECT_EQ(CellText(t, 4, 1), "Me@qinghe.cn");
    EXPECT_EQ(CellText(t, 5, 1), "127.0.0.1");
    EXPECT_EQ(CellText(t, 9, 1), "0"); // never frozen
    EXPECT_EQ(CellText(t, 10, 1), "");
    EXPECT_EQ(CellText(t, 11, 0), "zctime");
    EXPECT_EQ(CellText(t, 11, 1), "1700000000");

    // Names and e-mail addresses match without regard to letter case (the client re-checks byte for byte);
    // passwords only byte for byte.
    for (const std::string& sql :
         {loginSql("ABCDEFGH", "Passw0rd"),
          std::string("select * from users where username='ABCDEFGH' and email='ME@qinghe.CN'")}) {
        ResultTable m = w.query(sql);
        ASSERT_EQ(RowCount(m), 1) << sql;
        EXPECT_EQ(CellText(m, 2, 1), "abcdefgh") << sql;
    }
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "PASSW0RD"))), 0);
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "wrong"))), 0);

    // Registration's checks count rows, in any letter case, and see no cell of them.
    for (const std::string& sql : {std::string("select * from users where username='abcdefgh'"),
                                   std::string("select * from users where email='me@qinghe.cn'"),
                                   std::string("select * from users where username='AbCdEfGh'"),
                                   std::string("select * from users where email='me@QINGHE.cn'")}) {
        ResultTable m = w.query(sql);
        ASSERT_EQ(RowCount(m), 1) << sql;
        EXPECT_EQ(m.cols, 12) << sql;
        for (int c = 1; c <= 12; ++c) EXPECT_EQ(CellText(m, c, 1), "") << sql << " column " << c;
    }
    EXPECT_EQ(RowCount(w.query("select * from users where username='zzzzzzzz'")), 0);
    // Recovery answers the password, not the session's key or address.
    ResultTable recovered = w.query("select * from users where username='abcdefgh' and email='Me@qinghe.cn'");
    ASSERT_EQ(RowCount(recovered), 1);
    EXPECT_EQ(CellText(recovered, 3, 1), "Passw0rd");
    EXPECT_EQ(CellText(recovered, 4, 1), "Me@qinghe.cn");
    EXPECT_EQ(CellText(recovered, 5, 1), "");
    EXPECT_EQ(RowCount(w.query("select * from users where username='abcdefgh' and email='other@x.cn'")), 0);

    // Taken names and e-mail addresses, in any letter case.
    EXPECT_EQ(w.execute(insertSql("abcdefgh", "x1234567", "other@x.cn")), "1");
    EXPECT_EQ(w.execute(insertSql("ABCDEFGH", "x1234567", "other@x.cn")), "1");
    EXPECT_EQ(w.execute(insertSql("zyxwvuts", "x1234567", "ME@QINGHE.CN")), "1");
    EXPECT_EQ(w.execute(insertSql("zyxwvuts", "x1234567", "other@x.cn")), "0");
    EXPECT_EQ(RowCount(w.query("select * from users where id=2")), 1);
}

TEST_P(GatewayWire, OnlineStateAndPasswordUpdates) {
    Wire w(gw.port());
    ASSERT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    const std::string key(50, 'K');
    EXPECT_EQ(w.execute("update  users set `ip`='10.0.0.7',`zx`=1,`zxkey`='" + key + "' where id=1"), "0");
    ResultTable t = w.query("select * from users where id=1");
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(CellText(t, 5, 1), "10.0.0.7");
    EXPECT_EQ(CellText(t, 10, 1), key);
    EXPECT_EQ(CellText(t, 12, 1), "1");

    EXPECT_EQ(w.execute("update  users set `password`='NewPass9'  where id=1"), "0");
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "NewPass9"))), 1);

    // The log-out: the flag goes, the key stays, and the address's proof ends with it.
    EXPECT_EQ(w.execute("update  users set `zx`=0  where id=1"), "0");
    t = w.query(loginSql("abcdefgh", "NewPass9"));
    EXPECT_EQ(CellText(t, 12, 1), "0");
    EXPECT_EQ(CellText(t, 10, 1), key);
    EXPECT_EQ(w.execute("update  users set `password`='Passw0rd'  where id=1"), "0") << "proved again";
    EXPECT_EQ(w.execute("update  users set `zx`=0  where id=1"), "0");
    EXPECT_EQ(w.execute("update  users set `password`='NewPass9'  where id=1"), "1") << "the log-out ended it";
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "Passw0rd"))), 1);

    // No such row: nobody proved it, so nothing runs and the query answers as for a miss.
    EXPECT_EQ(w.execute("update  users set `zx`=0  where id=99"), "1");
    EXPECT_EQ(RowCount(w.query("select * from users where id=99")), 0);
}

TEST_P(GatewayWire, StatementsOutsideTheListChangeNothing) {
    Wire w(gw.port());
    ASSERT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    const std::string before = usersList();
    const std::vector<std::string> refused = {
        "drop table users",
        "select * from users",
        "delete from users",
        "select * from users where id=1; drop table users",
        "select top 1 * from Setup; delete from users",
        "select * from users where username='a' or username like '%'",
        "update users set `zx`=0  where id=1",
        "update  users set `zx`=0 where id=1",
        "update  users set `password`='hacked' where id=1",
        "update  users set `password`='hacked'  where id=1 or 1=1",
        "update  users set `ip`='x',`zx`=1,`zxkey`='y'  where id=1",
        "update  users set `frozen`='1'  where id=1",
        "INSERT INTO users (username,password,email,ip,zctime) VALUES ('a','b','c','d','e')",
        "",
    };
    for (const std::string& sql : refused) {
        EXPECT_TRUE(w.query(sql).empty()) << sql;
        EXPECT_EQ(w.execute(sql), "1") << sql;
    }
    // A select sent as an execute, and a write sent as a query, are refused as well.
    EXPECT_EQ(w.execute("select * from users where id=1"), "1");
    EXPECT_TRUE(w.query("update  users set `password`='hacked'  where id=1").empty());
    EXPECT_EQ(usersList(), before);
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "Passw0rd"))), 1);
}

TEST_P(GatewayWire, BadBodiesAreRefused) {
    Wire w(gw.port());
    ASSERT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    const std::string before = usersList();
    const std::string good = w.scrambled("update  users set `password`='hacked'  where id=1");

    struct Case {
        std::string body;
        std::string answer; // plain answer, "" = a scrambled "-1"
    };
    const std::vector<Case> cases = {
        {"C=1&post=", "1"},
        {"C=1&post=not-hex-at-all", "1"},
        {"C=1&post=" + good.substr(0, good.size() - 7), "1"},
        {"C=1&post=" + good + "AB", "1"},
        {"C=1", "1"},
        {"post=" + good, "-1"},
        {"C=9&post=" + good, "-1"},
        {"", "-1"},
        {"C=2&post=", ""},
        {"C=2&post=xyz", ""},
        {"C=2&post=" + good.substr(0, 20), ""},
    };
    for (const Case& c : cases) {
        std::string answer = w.post(c.body);
        if (c.answer.empty())
            EXPECT_EQ(Unscramble(answer, false), "-1") << c.body;
        else
            EXPECT_EQ(answer, c.answer) << c.body;
    }
    // A value that is not GBK.
    EXPECT_EQ(w.execute("update  users set `password`='bad\xFF\xFF'  where id=1"), "1");
    EXPECT_TRUE(w.query("select * from users where username='\xC7'").empty());
    // Control characters and separators never go in.
    EXPECT_EQ(w.execute("update  users set `password`='a\x01z'  where id=1"), "1");
    EXPECT_EQ(w.execute("update  users set `password`='a[xW|Row]z'  where id=1"), "1");

    // Bodies above the cap, refused before they are read.
    for (size_t size : {size_t(100) << 10, size_t(2) << 20}) {
        Wire fresh(gw.port());
        EXPECT_EQ(fresh.post("C=1&post=" + std::string(size, 'A')), "-1") << size;
        EXPECT_EQ(fresh.lastStatus, 413) << size;
    }

    EXPECT_EQ(usersList(), before);
    EXPECT_EQ(w.get("/link.asp?C=4"), "127.0.0.1"); // still serving
}

TEST_P(GatewayWire, DoubleByteTextsTravelAsGbkAndRestAsUtf8) {
    Wire w(gw.port());
    const std::string name = Gbk("青禾用户一号");
    ASSERT_EQ(w.execute(insertSql(name, "Passw0rd", Gbk("邮箱@青禾.cn"))), "0");
    ResultTable t = w.query(loginSql(name, "Passw0rd"));
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(CellText(t, 2, 1), name);
    EXPECT_EQ(CellText(t, 4, 1), Gbk("邮箱@青禾.cn"));
    EXPECT_NE(usersList().find("青禾用户一号\tPassw0rd\t邮箱@青禾.cn"), std::string::npos);
}

// A cell whose bytes would make the answer hold its own key, whatever key is drawn.
TEST_P(GatewayWire, CellThatWouldCarryTheKeyStillArrives) {
    Wire w(gw.port());
    ASSERT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    const std::string gbk("\xCA\xBC\xDE\xF0\x12\x34\x56\x78\x9A\x40", 10);
    const std::string utf8 = GbkToUtf8("\xCA\xBC\xDE\xF0") + "\x12" + "4Vx" + GbkToUtf8("\x9A\x40");
    // The admin command refuses a control character; a maker's own tool on the file might not.
    {
        std::string error;
        auto db = tk::gateway::Database::open(gw.dbPath(), error);
        ASSERT_TRUE(db) << error;
        ASSERT_EQ(db->setUserField("abcdefgh", "spare1", utf8), tk::gateway::Database::Change::Done);
    }
    for (std::optional<int64_t> stamp : {std::optional<int64_t>{}, std::optional<int64_t>{1700000000}}) {
        w.stamp = stamp;
        ResultTable t = w.query(loginSql("abcdefgh", "Passw0rd"));
        ASSERT_EQ(RowCount(t), 1);
        EXPECT_EQ(CellText(t, 6, 1), "\xCA\xBC\xDE\xF0?4Vx\x9A\x40");
        EXPECT_EQ(CellText(t, 7, 1), "");
        EXPECT_EQ(CellText(t, 12, 1), "0");
    }
}

TEST_P(GatewayWire, AdminCommandsShowThroughTheWire) {
    Wire w(gw.port());
    ASSERT_TRUE(gw.admin({"setup", "set", "--version", "1.002", "--download-url", "http://127.0.0.1:8090/new.exe",
                          "--notice-switch", "1", "--notice-text", "新版本已发布"}))
        << gw.error();
    ResultTable t = w.query("select top 1 * from Setup");
    ASSERT_EQ(RowCount(t), 1);
    EXPECT_EQ(CellText(t, 4, 1), "1.002");
    EXPECT_EQ(CellText(t, 6, 1), "http://127.0.0.1:8090/new.exe");
    EXPECT_EQ(CellText(t, 7, 1), "1");
    EXPECT_EQ(CellText(t, 8, 1), Gbk("新版本已发布"));
    const std::string shown = adminOut({"setup", "show"});
    EXPECT_NE(shown.find("version\t1.002\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("notice\t新版本已发布\n"), std::string::npos) << shown;

    ASSERT_TRUE(gw.admin({"setup", "set", "--version", ""}));
    EXPECT_EQ(CellText(w.query("select top 1 * from Setup"), 4, 1), "");
    ASSERT_TRUE(gw.admin({"setup", "clear"}));
    EXPECT_EQ(RowCount(w.query("select top 1 * from Setup")), 0);
    ASSERT_TRUE(gw.admin({"setup", "set", "--version", "1.001"}));
    {
        ResultTable again = w.query("select top 1 * from Setup");
        EXPECT_EQ(RowCount(again), 1);
        EXPECT_EQ(CellText(again, 4, 1), "1.001") << CellText(again, 4, 0) << " " << adminOut({"setup", "show"});
    }

    ASSERT_EQ(w.execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    const std::string byName = loginSql("abcdefgh", "Passw0rd"); // the log-in's answer shows every cell
    ASSERT_TRUE(gw.admin({"users", "freeze", "abcdefgh"}));
    EXPECT_EQ(CellText(w.query(byName), 9, 1), "1");
    ASSERT_TRUE(gw.admin({"users", "unfreeze", "ABCDEFGH"}));
    EXPECT_EQ(CellText(w.query(byName), 9, 1), "0");
    for (const char* frozen : {"1.0", " 1", "yes", ""}) {
        ASSERT_TRUE(gw.admin({"users", "set", "abcdefgh", "frozen", frozen}));
        EXPECT_EQ(CellText(w.query(byName), 9, 1), frozen);
    }
    ASSERT_EQ(w.execute("update  users set `ip`='1.2.3.4',`zx`=1,`zxkey`='KEY' where id=1"), "0");
    ASSERT_TRUE(gw.admin({"users", "set", "abcdefgh", "zxkey", ""}));
    EXPECT_EQ(CellText(w.query(byName), 10, 1), "");

    EXPECT_FALSE(gw.admin({"users", "freeze", "nobody99"}));
    EXPECT_FALSE(gw.admin({"users", "set", "abcdefgh", "id", "7"}));
    EXPECT_FALSE(gw.admin({"setup", "bogus"}));
    ASSERT_TRUE(gw.admin({"users", "add", "second01", "Passw0rd", "two@qinghe.cn"}));
    EXPECT_EQ(RowCount(w.query(loginSql("second01", "Passw0rd"))), 1);
    EXPECT_FALSE(gw.admin({"users", "add", "SECOND01", "Passw0rd", "three@qinghe.cn"}));
}

TEST_P(GatewayWire, ConcurrentClients) {
    ASSERT_EQ(Wire(gw.port()).execute(insertSql("abcdefgh", "Passw0rd", "me@qinghe.cn")), "0");
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            Wire w(gw.port());
            w.stamp = 1700000000 + i;
            for (int n = 0; n < 25; ++n) {
                ResultTable t = w.query(loginSql("abcdefgh", "Passw0rd"));
                std::string e = w.execute("update  users set `ip`='127.0.0.1',`zx`=1,`zxkey`='" +
                                          std::string(50, 'A' + i) + "' where id=1");
                if (RowCount(t) == 1 && CellText(t, 2, 1) == "abcdefgh" && e == "0") ++good;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 100);
}

TEST_P(GatewayDatabase, KeptAcrossRestartsAndCreatedByAdmin) {
    // Admin commands on a new file create it with its schema.
    ASSERT_TRUE(gw.admin({"users", "add", "abcdefgh", "Passw0rd", "me@qinghe.cn"})) << gw.error();
    ASSERT_TRUE(gw.start()) << gw.error();
    Wire w(gw.port());
    EXPECT_EQ(RowCount(w.query(loginSql("abcdefgh", "Passw0rd"))), 1);
    EXPECT_EQ(CellText(w.query("select top 1 * from Setup"), 4, 1), "1.001");
    gw.stop();
    ASSERT_TRUE(gw.start()) << gw.error();
    Wire w2(gw.port());
    EXPECT_EQ(RowCount(w2.query(loginSql("abcdefgh", "Passw0rd"))), 1);
}
