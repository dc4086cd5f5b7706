// taoke-gateway against someone who speaks the protocol from another address and knows no password (127.0.0.2,
// "the attacker"), while the account's owner goes on from 127.0.0.1: every road of the list is refused
// or harmless, and the owner's road keeps working.
#include "backend_fixture.h"
#include "support/gateway_fixture.h"
#include "support/paths.h"
#include "text/encoding.h"
#include "wire_client.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QProcess>

#include <memory>
#include <thread>

using namespace tk;
using namespace tk::test;

namespace {

constexpr const char* kOwner = "127.0.0.1";
constexpr const char* kAttacker = "127.0.0.2";
const std::string kOwnerKey = "OWNERKEY" + std::string(42, '1');
const std::string kAttackerKey = "ATTACKER" + std::string(42, '2');

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A gateway with one account ("victim01", id 1) registered and logged in from the owner's address, on each
// back end.
class Security : public OnEachBackend {
protected:
    void SetUp() override {
        OnEachBackend::SetUp();
        if (!ready()) return;
        ASSERT_TRUE(gw.start(flags())) << gw.error();
        owner = std::make_unique<Wire>(gw.port(), kOwner);
        attacker = std::make_unique<Wire>(gw.port(), kAttacker);
        ASSERT_EQ(owner->execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
        ASSERT_EQ(RowCount(owner->query(LoginSql("victim01", "Passw0rd"))), 1);
        ASSERT_EQ(owner->execute(OnlineSql("1", kOwnerKey)), "0");
    }
    virtual QStringList flags() { return {}; }

    std::string users() {
        std::string out;
        EXPECT_TRUE(gw.admin({"users", "list"}, &out)) << gw.error();
        return out;
    }

    std::unique_ptr<Wire> owner, attacker;
};
TAOKE_ON_EACH_BACKEND(Security);

// The server's state on each back end, with gateways the test starts itself.
class SecurityState : public OnEachBackend {};
TAOKE_ON_EACH_BACKEND(SecurityState);

} // namespace

TEST_P(Security, AccountStatementsFromAnotherAddressActOnNothing) {
    const std::string before = users();
    // Reading any account by id, and every id-based write: a miss and a failure, nothing changed.
    for (const std::string& sql : {ByIdSql("1"), ByIdSql("01"), ByIdSql("2"), ByIdSql("99999999999999999999")}) {
        ResultTable t = attacker->query(sql);
        EXPECT_EQ(RowCount(t), 0) << sql;
        EXPECT_EQ(t.cols, 12) << sql << ": the header of a users answer";
    }
    for (const std::string& sql : {PasswordSql("1", "hacked12"), OnlineSql("1", kAttackerKey, "6.6.6.6"),
                                   OfflineSql("1")})
        EXPECT_EQ(attacker->execute(sql), "1") << sql;
    EXPECT_EQ(users(), before);

    // The owner was not thrown out: its heartbeat still finds its own key, its log-in its password.
    ResultTable beat = owner->query(ByIdSql("1"));
    ASSERT_EQ(RowCount(beat), 1);
    EXPECT_EQ(CellText(beat, 10, 1), kOwnerKey);
    EXPECT_EQ(RowCount(owner->query(LoginSql("victim01", "Passw0rd"))), 1);

    // Registration's checks say whether, and nothing else.
    for (const std::string& sql : {std::string("select * from users where username='victim01'"),
                                   std::string("select * from users where email='victim@qinghe.cn'"),
                                   std::string("select * from users where username='VICTIM01'")}) {
        ResultTable t = attacker->query(sql);
        ASSERT_EQ(RowCount(t), 1) << sql;
        for (int c = 1; c <= 12; ++c) EXPECT_EQ(CellText(t, c, 1), "") << sql << " column " << c;
    }

    // An account of the attacker's own is its own, and only that.
    ASSERT_EQ(attacker->execute(InsertSql("attack01", "Attack99", "attack@evil.cn", kAttacker)), "0");
    EXPECT_EQ(CellText(attacker->query(ByIdSql("2")), 2, 1), "attack01");
    EXPECT_EQ(attacker->execute(OnlineSql("2", kAttackerKey, kAttacker)), "0");
    EXPECT_EQ(RowCount(attacker->query(ByIdSql("1"))), 0);
    EXPECT_EQ(attacker->execute(PasswordSql("1", "hacked12")), "1");
    EXPECT_EQ(RowCount(owner->query(ByIdSql("2"))), 0) << "nor does the owner read the attacker's";

    const std::string log = gw.log();
    for (const char* line : {"refused 127.0.0.2 user-by-id: account 1 not proved from this address",
                             "refused 127.0.0.2 password-change: account 1 not proved from this address",
                             "refused 127.0.0.2 set-online: account 1 not proved from this address",
                             "refused 127.0.0.2 set-offline: account 1 not proved from this address",
                             "refused 127.0.0.1 user-by-id: account 2 not proved from this address"})
        EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    for (const char* secret : {"Passw0rd", "hacked12", "Attack99", "OWNERKEY", "ATTACKER"})
        EXPECT_FALSE(contains(log, secret)) << secret;
}

TEST_P(Security, PasswordGuessesAreLimitedPerAddressAndAccount) {
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(RowCount(attacker->query(LoginSql("victim01", "guess" + std::to_string(i)))), 0);
    // Past the limit the right password is answered as a miss too, without being looked at...
    EXPECT_EQ(RowCount(attacker->query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(attacker->query(RecoverSql("victim01", "victim@qinghe.cn"))), 0);
    // ...but only for that address: the owner is not locked out by a stranger, nor loses its proof.
    EXPECT_EQ(RowCount(owner->query(LoginSql("victim01", "Passw0rd"))), 1);
    EXPECT_EQ(CellText(owner->query(ByIdSql("1")), 10, 1), kOwnerKey);
    EXPECT_EQ(CellText(owner->query(RecoverSql("victim01", "victim@qinghe.cn")), 3, 1), "Passw0rd");

    const std::string log = gw.log();
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 log-in: guessing limit reached on account 'victim01': blocked for "
                              "600 s"))
        << log;
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 log-in: guessing limit on account 'victim01': answered as a miss"));
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 recovery: guessing limit on account 'victim01'"));
    EXPECT_FALSE(contains(log, "Passw0rd"));
    EXPECT_FALSE(contains(log, "guess1"));
}

class SecurityLimits : public Security {
protected:
    QStringList flags() override {
        return {"--guess-limit", "3", "--guess-limit-per-address", "5", "--exists-limit", "4"};
    }
};
TAOKE_ON_EACH_BACKEND(SecurityLimits);

TEST_P(SecurityLimits, GuessesOverAllAccountsOfOneAddressAndRecoveriesCountToo) {
    ASSERT_EQ(attacker->execute(InsertSql("attack01", "Attack99", "attack@evil.cn", kAttacker)), "0");
    // Failed recoveries are guesses: three on the victim block recovery and log-in from that address.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RowCount(attacker->query(RecoverSql("victim01", "guess" + std::to_string(i) + "@x.cn"))), 0);
    EXPECT_EQ(RowCount(attacker->query(RecoverSql("victim01", "victim@qinghe.cn"))), 0);
    EXPECT_EQ(RowCount(attacker->query(LoginSql("victim01", "Passw0rd"))), 0);
    // Two more misses on other names reach the address's limit: then even its own account is a miss.
    EXPECT_EQ(RowCount(attacker->query(LoginSql("nobody01", "x"))), 0);
    EXPECT_EQ(RowCount(attacker->query(LoginSql("nobody02", "x"))), 0);
    EXPECT_EQ(RowCount(attacker->query(LoginSql("attack01", "Attack99"))), 0);
    EXPECT_TRUE(
        contains(gw.log(), "refused 127.0.0.2 log-in: guessing limit reached on this address: blocked for 600 s"));
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 log-in: guessing limit on this address: answered as a miss"));
    // The owner's address is another one.
    EXPECT_EQ(RowCount(owner->query(LoginSql("attack01", "Attack99"))), 1);
    EXPECT_EQ(RowCount(owner->query(RecoverSql("victim01", "victim@qinghe.cn"))), 1);
}

TEST_P(SecurityLimits, ExistenceChecksSayWhetherAndNothingElseWithinALimit) {
    // E-mail to name to password: the e-mail check gives no name.
    ResultTable byEmail = attacker->query("select * from users where email='victim@qinghe.cn'");
    ASSERT_EQ(RowCount(byEmail), 1);
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(CellText(byEmail, c, 1), "") << "column " << c;
    EXPECT_EQ(RowCount(attacker->query("select * from users where username='victim01'")), 1);
    EXPECT_EQ(RowCount(attacker->query("select * from users where username='nobody01'")), 0);
    EXPECT_EQ(RowCount(attacker->query("select * from users where email='nobody@qinghe.cn'")), 0);
    // Past the limit every check answers "taken", unread, and says so in the log.
    for (const char* sql :
         {"select * from users where username='nobody02'", "select * from users where email='n@x.cn'"})
        EXPECT_EQ(RowCount(attacker->query(sql)), 1) << sql;
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 name-taken: existence check limit: 4 in 3600 s: answered as "
                                   "taken"))
        << gw.log();
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 email-taken: existence check limit"));
    // Another address has its own count; recovery still answers the password to the right name and e-mail.
    EXPECT_EQ(RowCount(owner->query("select * from users where username='nobody02'")), 0);
    EXPECT_EQ(CellText(owner->query(RecoverSql("victim01", "victim@qinghe.cn")), 3, 1), "Passw0rd");
}

// The one row an ended proof reads: blank, column 10 a mark that is no key (another log-in) or empty (frozen).
void ExpectEndedRow(const ResultTable& t, bool frozen, const std::string& what) {
    ASSERT_EQ(RowCount(t), 1) << what;
    for (int c = 1; c <= 12; ++c) {
        if (c != 10) {
            EXPECT_EQ(CellText(t, c, 1), "") << what << " column " << c;
        }
    }
    if (frozen) {
        EXPECT_EQ(CellText(t, 10, 1), "") << what;
    } else {
        EXPECT_FALSE(CellText(t, 10, 1).empty()) << what;
        EXPECT_NE(CellText(t, 10, 1).size(), 50u) << what << ": never a key";
    }
}

TEST_P(Security, ProofsEndWithWhatTheyProve) {
    // The attacker knows the old password: logs in, writes its key and logs out. Its log-in ended the owner's
    // proof (the later log-in wins): the owner's heartbeat reads no cell but the mark.
    ASSERT_EQ(RowCount(attacker->query(LoginSql("victim01", "Passw0rd"))), 1);
    ASSERT_EQ(attacker->execute(OnlineSql("1", kAttackerKey, kAttacker)), "0");
    ExpectEndedRow(owner->query(ByIdSql("1")), false, "owner after the attacker's log-in");
    EXPECT_EQ(owner->execute(PasswordSql("1", "Owner123")), "1");
    ASSERT_EQ(attacker->execute(OfflineSql("1")), "0");
    ExpectEndedRow(attacker->query(ByIdSql("1")), false, "attacker after its log-out");
    EXPECT_EQ(attacker->execute(OnlineSql("1", kAttackerKey, kAttacker)), "1");

    // The owner logs in again and changes the password; the attacker logs in once more with the old one in
    // between, and never writes a key: the change ends that proof too.
    ASSERT_EQ(RowCount(owner->query(LoginSql("victim01", "Passw0rd"))), 1);
    ASSERT_EQ(owner->execute(OnlineSql("1", kOwnerKey)), "0");
    ASSERT_EQ(RowCount(attacker->query(LoginSql("victim01", "Passw0rd"))), 1);
    ASSERT_EQ(owner->execute(PasswordSql("1", "Owner123")), "0");
    ExpectEndedRow(attacker->query(ByIdSql("1")), false, "attacker after the password change");
    for (const std::string& sql : {PasswordSql("1", "hacked12"), OnlineSql("1", kAttackerKey, kAttacker)})
        EXPECT_EQ(attacker->execute(sql), "1") << sql;
    // The owner goes on: its heartbeat, its own key.
    ResultTable beat = owner->query(ByIdSql("1"));
    ASSERT_EQ(RowCount(beat), 1);
    EXPECT_EQ(CellText(beat, 10, 1), kOwnerKey);
    EXPECT_EQ(CellText(beat, 3, 1), "Owner123");

    // Freezing ends every proof, the owner's too: a blank row, and no write acts.
    ASSERT_TRUE(gw.admin({"users", "freeze", "victim01"})) << gw.error();
    ExpectEndedRow(owner->query(ByIdSql("1")), true, "owner after the freeze");
    for (const std::string& sql : {PasswordSql("1", "hacked12"), OnlineSql("1", kOwnerKey), OfflineSql("1")})
        EXPECT_EQ(owner->execute(sql), "1") << sql;
    EXPECT_EQ(CellText(owner->query(LoginSql("victim01", "Owner123")), 3, 1), "Owner123")
        << "the log-in still answers the row the client shows its frozen message from";
    EXPECT_EQ(owner->execute(PasswordSql("1", "hacked12")), "1");

    const std::string log = gw.log();
    for (const char* line : {"refused 127.0.0.2 user-by-id: account 1: the proof of this address has ended",
                             "refused 127.0.0.2 password-change: account 1: the proof of this address has ended",
                             "refused 127.0.0.1 user-by-id: account 1: the proof of this address has ended"})
        EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    EXPECT_EQ(users().find("hacked12"), std::string::npos);
}

TEST_P(Security, AFreezeWrittenBehindTheGatewaysBackEndsProofsAtTheNextRead) {
    // Another tool sets the flag in the table: the next read by id sees it and ends every proof.
    if (onPostgres()) {
        ASSERT_EQ(postgres().run("UPDATE users SET frozen = '1' WHERE id = 1"), "");
    } else {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dbSpec().c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE users SET frozen = '1' WHERE id = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    ExpectEndedRow(owner->query(ByIdSql("1")), true, "frozen in the table");
    EXPECT_EQ(owner->execute(PasswordSql("1", "hacked12")), "1");
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.1 user-by-id: account 1 is frozen: its proofs end")) << gw.log();
}

// Writes that cannot happen: an administrator's shell holding the SQLite file's write lock, or a PostgreSQL
// database turned read-only. Nothing that guards an account may then let a guess through.
TEST_P(SecurityState, CountersFailClosedAndRunningClientsStay) {
    const int64_t t0 = 1700000000;
    const QStringList limits = {"--guess-limit", "2", "--statement-timeout", "1"};
    ASSERT_TRUE(gw.start(QStringList{"--fixed-clock", QString::number(t0)} + limits)) << gw.error();
    {
        Wire owner(gw.port(), kOwner);
        ASSERT_EQ(owner.execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
        ASSERT_EQ(RowCount(owner.query(LoginSql("victim01", "Passw0rd"))), 1);
        ASSERT_EQ(owner.execute(OnlineSql("1", kOwnerKey)), "0");
    }
    // A minute later the owner's proof is due for renewal, and writes fail (the gateway's sessions begin
    // read-only).
    gw.stop();
    if (onPostgres()) {
        ASSERT_EQ(postgres().run("ALTER DATABASE " + postgres().name() + " SET default_transaction_read_only = on"),
                  "");
    }
    ASSERT_TRUE(gw.start(QStringList{"--fixed-clock", QString::number(t0 + 61)} + limits)) << gw.error();
    sqlite3* holder = nullptr;
    if (!onPostgres()) {
        ASSERT_EQ(sqlite3_open(dbSpec().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    Wire owner(gw.port(), kOwner), attacker(gw.port(), kAttacker);

    // Misses that cannot be counted do not open the door: the right password is answered as a miss too.
    for (const char* guess : {"guess001", "guess002", "guess003"})
        EXPECT_EQ(RowCount(attacker.query(LoginSql("victim01", guess))), 0) << guess;
    EXPECT_EQ(RowCount(attacker.query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(attacker.query(RecoverSql("victim01", "victim@qinghe.cn"))), 0);
    EXPECT_EQ(RowCount(attacker.query("select * from users where username='nobody01'")), 1) << "answered as taken";
    // The running client stays: its proof is read and kept although its renewal cannot be written.
    ResultTable beat = owner.query(ByIdSql("1"));
    ASSERT_EQ(RowCount(beat), 1);
    EXPECT_EQ(CellText(beat, 10, 1), kOwnerKey);

    const std::string log = gw.log();
    for (const char* line : {"database: a guessing counter could not be written: the miss went uncounted",
                             "refused 127.0.0.2 log-in: guessing counter unwritable: answered as a miss",
                             "refused 127.0.0.2 recovery: guessing counter unwritable: answered as a miss",
                             "refused 127.0.0.2 name-taken: existence counter unwritable: answered as taken",
                             "database: a proof could not be renewed; it is kept"})
        EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
    if (onPostgres()) {
        EXPECT_TRUE(contains(log, "failed with SQLSTATE 25006")) << log;
    }
    EXPECT_FALSE(contains(log, "Passw0rd"));

    if (holder) {
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    } else {
        postgres().run("ALTER DATABASE " + postgres().name() + " SET default_transaction_read_only = off");
    }
}

TEST_P(SecurityState, GuessBlocksGrowWithFurtherMissesAndEnd) {
    const int64_t t0 = 1700000000;
    auto start = [&](int64_t clock) {
        gw.stop();
        return gw.start({"--fixed-clock", QString::number(clock), "--guess-limit", "2"});
    };
    ASSERT_TRUE(start(t0)) << gw.error();
    ASSERT_EQ(Wire(gw.port(), kOwner).execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
    auto guess = [&](const std::string& password) {
        return RowCount(Wire(gw.port(), kAttacker).query(LoginSql("victim01", password)));
    };
    EXPECT_EQ(guess("wrong001"), 0);
    EXPECT_EQ(guess("wrong002"), 0);
    EXPECT_TRUE(contains(gw.log(), "blocked for 600 s"));
    // The block ends; two further misses block for twice as long.
    ASSERT_TRUE(start(t0 + 600)) << gw.error();
    EXPECT_EQ(guess("wrong003"), 0);
    EXPECT_EQ(guess("wrong004"), 0);
    EXPECT_TRUE(contains(gw.log(), "blocked for 1200 s"));
    ASSERT_TRUE(start(t0 + 600 + 1199)) << gw.error();
    EXPECT_EQ(guess("Passw0rd"), 0) << "still blocked";
    ASSERT_TRUE(start(t0 + 600 + 1200)) << gw.error();
    EXPECT_EQ(guess("Passw0rd"), 1) << "the block is over";
}

TEST_P(SecurityState, NewAccountsPerAddressAreLimited) {
    ASSERT_TRUE(gw.start({"--register-limit", "3"})) << gw.error();
    Wire attacker(gw.port(), kAttacker), owner(gw.port(), kOwner);
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(attacker.execute(InsertSql("bulkname" + n, "Passw0rd", "bulk" + n + "@x.cn")), "0") << i;
    }
    EXPECT_EQ(attacker.execute(InsertSql("bulkname9", "Passw0rd", "bulk9@x.cn")), "1");
    EXPECT_EQ(RowCount(owner.query("select * from users where username='bulkname9'")), 0);
    EXPECT_EQ(owner.execute(InsertSql("ownname1", "Passw0rd", "own@x.cn")), "0");
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 registration: registration limit: 3 accounts in 3600 s"))
        << gw.log();
}

TEST_P(Security, ValuesTheClientCannotSendAreRefused) {
    const std::string n20(20, 'n'), p20(20, 'p'), e30 = std::string(22, 'e') + "@x.cn.cn";
    const std::string gbk20 = Gbk("一二三四五六七八九十"), gbk22 = Gbk("一二三四五六七八九十一");
    ASSERT_EQ(e30.size(), 30u);
    struct Exec {
        std::string sql;
        std::string answer;
    };
    const std::vector<Exec> executes = {
        {InsertSql(n20 + "x", "Passw0rd", "a1@x.cn"), "1"},
        {InsertSql("name0001", p20 + "x", "a2@x.cn"), "1"},
        {InsertSql("name0002", "Passw0rd", e30 + "x"), "1"},
        {InsertSql(gbk22, "Passw0rd", "a3@x.cn"), "1"},
        {InsertSql("", "Passw0rd", "a4@x.cn"), "1"},
        {InsertSql("name0003", "", "a5@x.cn"), "1"},
        {InsertSql("name0004", "Passw0rd", ""), "1"},
        {OnlineSql("1", kOwnerKey + "X"), "1"},
        {OnlineSql("1", ""), "1"},
        {PasswordSql("1", ""), "1"},
        {PasswordSql("1", p20 + "x"), "1"},
        // The longest the client sends still go through.
        {InsertSql(n20, p20, e30), "0"},
        {InsertSql(gbk20, "Passw0rd", "a6@x.cn"), "0"},
        {OnlineSql("1", kOwnerKey), "0"},
        {PasswordSql("1", p20), "0"},
    };
    for (const Exec& e : executes) EXPECT_EQ(owner->execute(e.sql), e.answer) << e.sql;
    struct Query {
        std::string sql;
        int rows;
    };
    const std::vector<Query> queries = {
        {LoginSql(n20 + "x", "Passw0rd"), -1},
        {LoginSql("victim01", p20 + "x"), -1},
        {"select * from users where username=''", -1},
        {"select * from users where email=''", -1},
        {RecoverSql("victim01", e30 + "x"), -1},
        {LoginSql(n20, p20), 1},
        {LoginSql("", ""), 0}, // boxes of quotes only: the client sends this, and it finds nothing
    };
    for (const Query& q : queries) EXPECT_EQ(RowCount(owner->query(q.sql)), q.rows) << q.sql;
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.1 registration: name of 21 bytes (at most 20)")) << gw.log();
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.1 set-online: online key of 51 bytes (at most 50)"));
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.1 password-change: empty password"));
}

TEST_P(Security, AFrozenAccountEarnsNoProof) {
    ASSERT_TRUE(gw.admin({"users", "add", "frozen01", "Passw0rd", "frozen@qinghe.cn"})) << gw.error();
    ASSERT_TRUE(gw.admin({"users", "freeze", "frozen01"})) << gw.error();
    ResultTable t = owner->query(LoginSql("frozen01", "Passw0rd"));
    ASSERT_EQ(RowCount(t), 1) << "the client shows the frozen message from this row";
    EXPECT_EQ(CellText(t, 9, 1), "1");
    EXPECT_EQ(RowCount(owner->query(ByIdSql(CellText(t, 1, 1)))), 0);
    EXPECT_EQ(owner->execute(OnlineSql(CellText(t, 1, 1), kOwnerKey)), "1");
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.1 log-in: account 2 is frozen: no proof")) << gw.log();
}

TEST_P(SecurityState, TwoGatewaysOnOneDatabaseShareProofsAndCounters) {
    GatewayFixture& a = gw;
    ASSERT_TRUE(a.start({"--guess-limit", "3"})) << a.error();
    GatewayFixture b(a.dbPath());
    ASSERT_TRUE(b.start({"--guess-limit", "3"})) << b.error();
    Wire ownerA(a.port(), kOwner), ownerB(b.port(), kOwner), attackerA(a.port(), kAttacker),
        attackerB(b.port(), kAttacker);

    // Registered through one (which proves the account there), read and logged in through the other, and
    // the proof of that log-in honoured by the first.
    ASSERT_EQ(ownerA.execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
    EXPECT_EQ(CellText(ownerB.query(ByIdSql("1")), 2, 1), "victim01");
    ASSERT_EQ(RowCount(ownerB.query(LoginSql("victim01", "Passw0rd"))), 1);
    EXPECT_EQ(ownerA.execute(OnlineSql("1", kOwnerKey)), "0");
    EXPECT_EQ(CellText(ownerB.query(ByIdSql("1")), 10, 1), kOwnerKey);
    EXPECT_EQ(ownerB.execute(InsertSql("victim01", "Other123", "other@qinghe.cn")), "1") << "the name is taken";
    EXPECT_EQ(RowCount(attackerB.query(ByIdSql("1"))), 0);
    EXPECT_EQ(RowCount(attackerA.query(ByIdSql("1"))), 0);

    // Misses through both count together.
    EXPECT_EQ(RowCount(attackerA.query(LoginSql("victim01", "guess001"))), 0);
    EXPECT_EQ(RowCount(attackerB.query(LoginSql("victim01", "guess002"))), 0);
    EXPECT_EQ(RowCount(attackerA.query(LoginSql("victim01", "guess003"))), 0);
    EXPECT_EQ(RowCount(attackerB.query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(attackerA.query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(ownerB.query(LoginSql("victim01", "Passw0rd"))), 1);

    // A restart does not throw the logged-in client out.
    a.stop();
    ASSERT_TRUE(a.start({"--guess-limit", "3"})) << a.error();
    EXPECT_EQ(CellText(Wire(a.port(), kOwner).query(ByIdSql("1")), 10, 1), kOwnerKey);
    EXPECT_EQ(RowCount(Wire(a.port(), kAttacker).query(LoginSql("victim01", "Passw0rd"))), 0);
}

TEST_P(SecurityState, AProofLastsADayAfterItsLastHeartbeat) {
    const int64_t t0 = 1700000000;
    auto at = [&](int64_t clock) {
        gw.stop();
        EXPECT_TRUE(gw.start({"--fixed-clock", QString::number(clock)})) << gw.error();
        return Wire(gw.port(), kOwner).query(ByIdSql("1"));
    };
    ASSERT_TRUE(gw.start({"--fixed-clock", QString::number(t0)})) << gw.error();
    {
        Wire owner(gw.port(), kOwner);
        ASSERT_EQ(owner.execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
        ASSERT_EQ(RowCount(owner.query(LoginSql("victim01", "Passw0rd"))), 1);
        ASSERT_EQ(owner.execute(OnlineSql("1", kOwnerKey)), "0");
    }
    EXPECT_EQ(RowCount(at(t0 + 86399)), 1) << "a heartbeat a day later refreshes the proof";
    EXPECT_EQ(RowCount(at(t0 + 86399 + 86399)), 1);
    EXPECT_EQ(RowCount(at(t0 + 86399 + 86399 + 86400)), 0) << "a day without the account's statements";

    // A registration or log-in whose address never writes a key proves the account for the grace only, and
    // never renews.
    ASSERT_TRUE(gw.start({"--fixed-clock", QString::number(t0 + 300000)})) << gw.error();
    ASSERT_EQ(Wire(gw.port(), kOwner).execute(InsertSql("second01", "Passw0rd", "second@qinghe.cn")), "0");
    auto second = [&](int64_t clock) {
        gw.stop();
        EXPECT_TRUE(gw.start({"--fixed-clock", QString::number(clock)})) << gw.error();
        return RowCount(Wire(gw.port(), kOwner).query(ByIdSql("2")));
    };
    EXPECT_EQ(second(t0 + 300000 + 299), 1);
    EXPECT_EQ(second(t0 + 300000 + 300), 0);
}

// --- Requests bounded in size, time and connections ---------------------------------------------------------

class Bounded : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gw.start({"--read-timeout", "2", "--keep-alive-timeout", "2", "--connections-per-address", "8"}))
            << gw.error();
    }
    GatewayFixture gw;
};

TEST_F(Bounded, BodiesAreRefusedBeforeTheyAreReadUnlessPlainAndSmall) {
    const std::string post =
        "POST /link.asp HTTP/1.1\r\nHost: gateway\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const std::string gzipped(4096, '\x1f');
    struct Case {
        std::string request;
        int status;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {post + "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n1000\r\n" + gzipped, 411,
         "http: Transfer-Encoding"},
        {post + "Transfer-Encoding: chunked\r\n\r\n5\r\nC=4&x\r\n0\r\n\r\n", 411, "http: Transfer-Encoding"},
        {post + "Content-Encoding: gzip\r\nContent-Length: 4096\r\n\r\n" + gzipped, 415, "http: Content-Encoding"},
        {post + "Content-Encoding: deflate, identity\r\nContent-Length: 3\r\n\r\nC=9", 415, "http: Content-Encoding"},
        {post + "Content-Length: 1073741824\r\n\r\nC=1&post=", 413, "http: body of 1073741824 bytes (at most 65536)"},
        {post + "Content-Length: 65537\r\n\r\n", 413, "http: body of 65537 bytes"},
        {post + "Expect: 100-continue\r\nContent-Length: 70000\r\n\r\n", 413, "http: body of 70000 bytes"},
        {post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nC=9", 400, "http: several Content-Length headers"},
        {post + "Content-Length: 0x10\r\n\r\n", 400, "http: Content-Length not a number"},
        {"GET /link.asp?C=4 HTTP/1.1\r\nX-Filler: " + std::string(9000, 'f') + "\r\n\r\n", 431,
         "http: request head over 8192 bytes"},
    };
    for (const Case& c : cases) {
        RawConnection conn(gw.port(), kAttacker);
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(c.request));
        const std::string answer = conn.answer(3000);
        EXPECT_EQ(StatusOf(answer), c.status) << c.request.substr(0, 200) << "\n" << answer;
        EXPECT_EQ(BodyOf(answer), "-1");
        conn.finishSending();
        EXPECT_EQ(conn.receive(3000), "") << "the unread body is never taken for a request";
        EXPECT_TRUE(conn.closed());
        EXPECT_TRUE(contains(gw.log(), std::string("refused 127.0.0.2 ") + c.logged)) << c.logged << "\n" << gw.log();
    }
    // A plain body of the client's kind, with an identity encoding named, is fine.
    RawConnection plain(gw.port(), kAttacker);
    ASSERT_TRUE(plain.send(post + "Content-Encoding: identity\r\nContent-Length: 3\r\n\r\nC=9"));
    EXPECT_EQ(StatusOf(plain.answer(3000)), 400) << "read and answered as the page answers an unknown C";
    EXPECT_EQ(Wire(gw.port(), kOwner).get("/link.asp?C=4"), "127.0.0.1");
}

TEST_F(Bounded, IdleAndTricklingConnectionsOfOneAddressHoldUpNoOtherAddress) {
    // The attacker's share of connections: five idle, three trickling a byte at a time.
    std::vector<std::unique_ptr<RawConnection>> idle, trickling;
    for (int i = 0; i < 5; ++i) idle.push_back(std::make_unique<RawConnection>(gw.port(), kAttacker));
    for (int i = 0; i < 3; ++i) {
        trickling.push_back(std::make_unique<RawConnection>(gw.port(), kAttacker));
        trickling.back()->send("P");
    }
    for (auto& c : idle) ASSERT_TRUE(c->connected());
    // One more from that address is closed at once.
    RawConnection extra(gw.port(), kAttacker);
    EXPECT_EQ(StatusOf(extra.answer(3000)), 503);
    EXPECT_TRUE(extra.closedWithin(1000));

    // Meanwhile the owner's address is served, on new and on kept-alive connections.
    Wire owner(gw.port(), kOwner);
    ASSERT_EQ(owner.execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn")), "0");
    for (int i = 0; i < 20; ++i) {
        for (auto& t : trickling) t->send("O");
        EXPECT_EQ(RowCount(owner.query(ByIdSql("1"))), 1) << i;
        EXPECT_EQ(Wire(gw.port(), kOwner).get("/link.asp?C=4"), "127.0.0.1") << i;
    }

    // The read timeout ends them: a trickled request gets 408, a silent connection is closed.
    for (auto& t : trickling) {
        const std::string answer = t->answer(4000);
        EXPECT_EQ(StatusOf(answer), 408) << answer;
        EXPECT_TRUE(t->closedWithin(3000));
    }
    for (auto& c : idle) EXPECT_TRUE(c->closedWithin(4000));
    const std::string log = gw.log();
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 connect: 8 connections open from this address")) << log;
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 http: request not complete within 2000 ms")) << log;
    EXPECT_TRUE(contains(log, "refused 127.0.0.2 http: no request within 2000 ms of connecting")) << log;
    // Once they are gone the address may connect again.
    EXPECT_EQ(Wire(gw.port(), kAttacker).get("/link.asp?C=4"), "127.0.0.2");
}

TEST_F(Bounded, KeepAlivePipeliningAndContinue) {
    RawConnection conn(gw.port(), kOwner);
    ASSERT_TRUE(conn.connected());
    const std::string probe = "GET /link.asp?C=4 HTTP/1.1\r\nHost: gateway\r\n\r\n";
    ASSERT_TRUE(conn.send(probe + probe));
    for (int i = 0; i < 2; ++i) {
        const std::string answer = conn.answer(3000);
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_EQ(BodyOf(answer), "127.0.0.1");
    }
    // A client that asks before it sends its body is told to go on.
    ASSERT_TRUE(
        conn.send("POST /link.asp HTTP/1.1\r\nHost: gateway\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n"));
    EXPECT_EQ(StatusOf(conn.answer(3000)), 100);
    ASSERT_TRUE(conn.send("C=9"));
    EXPECT_EQ(StatusOf(conn.answer(3000)), 400);
    EXPECT_FALSE(conn.closed());
    // An idle kept-alive connection is closed after the keep-alive timeout.
    EXPECT_TRUE(conn.closedWithin(4000));
}

TEST(BoundedWorkers, OneAddressCannotKeepEveryWorkerBusy) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.start({"--threads", "4"})) << gw.error(); // two of them for any one address
    Wire attacker(gw.port(), kAttacker);
    ASSERT_EQ(attacker.execute(InsertSql("attack01", "Attack99", "attack@evil.cn", kAttacker)), "0");

    // Another holder of the file takes its write lock: the attacker's writes wait inside the workers, more of
    // them than there are workers.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(gw.dbPath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string body = "C=1&post=" + attacker.scrambled(OnlineSql("1", kAttackerKey, kAttacker));
    std::vector<std::unique_ptr<RawConnection>> writes;
    for (int i = 0; i < 12; ++i) {
        writes.push_back(std::make_unique<RawConnection>(gw.port(), kAttacker));
        ASSERT_TRUE(writes.back()->send("POST /link.asp HTTP/1.1\r\nHost: gateway\r\nContent-Type: "
                                        "application/x-www-form-urlencoded\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Another address is answered by a free worker while all of them still wait.
    EXPECT_EQ(Wire(gw.port(), kOwner).get("/link.asp?C=4"), "127.0.0.1");
    for (auto& w : writes) EXPECT_EQ(w->receive(0), "") << "answered before the lock was let go";

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (auto& w : writes) EXPECT_EQ(BodyOf(w->answer(30000)), "0");
}

TEST(BoundedConnections, AtTheTotalCapTheLongestIdleConnectionMakesRoom) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.start({"--connections", "6", "--keep-alive-timeout", "60"})) << gw.error();
    // The flood: kept-alive connections that answered a request each and now sit idle, the first the oldest.
    const std::string probe = "GET /link.asp?C=4 HTTP/1.1\r\nHost: gateway\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(std::make_unique<RawConnection>(gw.port(), "127.0.0." + std::to_string(10 + i)));
        ASSERT_TRUE(idle.back()->send(probe));
        ASSERT_EQ(StatusOf(idle.back()->answer(3000)), 200) << i;
    }
    // A newcomer is served, not refused: one of them (the longest idle; which one that is depends on when
    // each answer's worker handed its connection back) was closed for it.
    EXPECT_EQ(Wire(gw.port(), kOwner).get("/link.asp?C=4"), "127.0.0.1");
    EXPECT_TRUE(contains(gw.log(), "connect: idle connection closed for a new one: 6 open in all")) << gw.log();
    int closed = 0;
    for (auto& c : idle) {
        if (!c->send(probe)) {
            ++closed;
            continue;
        }
        const std::string answer = c->answer(3000);
        if (StatusOf(answer) == 200)
            continue;
        EXPECT_TRUE(c->closed()) << answer;
        ++closed;
    }
    EXPECT_EQ(closed, 1);

    // With no kept-alive connection idle (the rest still send their first request), a newcomer is refused.
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < 6; ++i) {
        busy.push_back(std::make_unique<RawConnection>(gw.port(), "127.0.0." + std::to_string(20 + i)));
        ASSERT_TRUE(busy.back()->send("GET /link.asp?C=4 HTTP/1.1\r\n"));
    }
    RawConnection refused(gw.port(), "127.0.0.30");
    EXPECT_EQ(StatusOf(refused.answer(3000)), 503);
    EXPECT_TRUE(contains(gw.log(), "connections open in all, none idle")) << gw.log();
}

// --- Behind a reverse proxy ------------------------------------------------------------------------------------

TEST(TrustedProxy, AddressesComeFromForwardedForOnlyThroughTheProxy) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.start({"--trusted-proxy", "127.0.0.2", "--trusted-proxy", "10.0.0.0/8",
                          "--connections-per-address", "4"}))
        << gw.error();
    struct Case {
        std::string from;
        std::vector<std::string> forwardedFor;
        std::string seen;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", {"203.0.113.7"}, "203.0.113.7"},
        {"127.0.0.2", {"198.51.100.1, 203.0.113.7"}, "203.0.113.7"},
        {"127.0.0.2", {"198.51.100.1", "203.0.113.7"}, "203.0.113.7"},
        {"127.0.0.2", {"203.0.113.7, 10.1.2.3"}, "203.0.113.7"},
        {"127.0.0.2", {"203.0.113.7, 127.0.0.2"}, "203.0.113.7"},
        {"127.0.0.2", {"2001:db8::7"}, "2001:db8::7"},
        {"127.0.0.2", {"::ffff:203.0.113.8"}, "203.0.113.8"},
        {"127.0.0.2", {"203.0.113.7:5123"}, "203.0.113.7"},
        {"127.0.0.2", {"[2001:db8::7]:443"}, "2001:db8::7"},
        {"127.0.0.2", {"[2001:db8::8]"}, "2001:db8::8"},
        {"127.0.0.3", {"203.0.113.7"}, "127.0.0.3"}, // not a trusted proxy: its header means nothing
        {"127.0.0.3", {"unknown"}, "127.0.0.3"},
        // Refused, never taken as the proxy's own address (which every such client would share).
        {"127.0.0.2", {}, ""},
        {"127.0.0.2", {"unknown"}, ""},
        {"127.0.0.2", {"not-an-address"}, ""},
        {"127.0.0.2", {"203.0.113.7, junk"}, ""},
    };
    for (const Case& c : cases) {
        std::string request = "GET /link.asp?C=4 HTTP/1.1\r\nHost: gateway\r\n";
        for (const std::string& v : c.forwardedFor) request += "X-Forwarded-For: " + v + "\r\n";
        RawConnection conn(gw.port(), c.from);
        ASSERT_TRUE(conn.send(request + "\r\n"));
        const std::string answer = conn.answer(3000);
        if (c.seen.empty()) {
            EXPECT_EQ(StatusOf(answer), 400) << request << answer;
            EXPECT_EQ(BodyOf(answer), "-1");
        } else {
            EXPECT_EQ(BodyOf(answer), c.seen) << c.from << " " << request;
        }
    }
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 http: from a trusted proxy without X-Forwarded-For"))
        << gw.log();
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 http: an X-Forwarded-For entry to take is no address"));
    // Proofs and guesses belong to the forwarded address.
    auto via = [&](const std::string& client) {
        return std::make_unique<Wire>(gw.port(), "127.0.0.2", httplib::Headers{{"X-Forwarded-For", client}});
    };
    auto x = via("203.0.113.7"), y = via("203.0.113.9");
    ASSERT_EQ(x->execute(InsertSql("victim01", "Passw0rd", "victim@qinghe.cn", "203.0.113.7")), "0");
    EXPECT_EQ(RowCount(x->query(ByIdSql("1"))), 1);
    EXPECT_EQ(RowCount(y->query(ByIdSql("1"))), 0);
    EXPECT_EQ(RowCount(Wire(gw.port(), "127.0.0.2").query(ByIdSql("1"))), -1) << "no forwarded address: refused";
    EXPECT_EQ(RowCount(Wire(gw.port(), "127.0.0.3", {{"X-Forwarded-For", "203.0.113.7"}}).query(ByIdSql("1"))), 0);
    for (int i = 0; i < 10; ++i) y->query(LoginSql("victim01", "guess" + std::to_string(i)));
    EXPECT_EQ(RowCount(y->query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(x->query(LoginSql("victim01", "Passw0rd"))), 1);
    EXPECT_TRUE(contains(gw.log(), "refused 203.0.113.9 user-by-id: account 1 not proved")) << gw.log();
    // An IPv6 client's guesses count by its /64, whichever of its addresses it sends from.
    for (int i = 0; i < 10; ++i) via("2001:db8:1:2::" + std::to_string(i + 1))->query(LoginSql("victim01", "guess"));
    EXPECT_EQ(RowCount(via("2001:db8:1:2:ffff::9")->query(LoginSql("victim01", "Passw0rd"))), 0);
    EXPECT_EQ(RowCount(via("2001:db8:1:3::1")->query(LoginSql("victim01", "Passw0rd"))), 1);

    // The road of the issue: a client sending "unknown" through the proxy reads no account proved there.
    {
        Wire unknown(gw.port(), "127.0.0.2", {{"X-Forwarded-For", "unknown"}});
        EXPECT_TRUE(unknown.query(ByIdSql("1")).empty());
        EXPECT_EQ(unknown.lastStatus, 400);
        EXPECT_EQ(unknown.execute(PasswordSql("1", "hacked12")), "-1");
    }
    // The proxy speaks for many clients: the per-address connection cap does not apply to it.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 6; ++i) {
        held.push_back(std::make_unique<RawConnection>(gw.port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->send("GET /link.asp?C=4 HTTP/1.1\r\nX-Forwarded-For: 203.0.113.7\r\n\r\n"));
    }
    for (auto& c : held) EXPECT_EQ(BodyOf(c->answer(3000)), "203.0.113.7");
}

TEST(TrustedProxy, EachForwardedClientHasItsShareOfTheWorkers) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.start({"--threads", "4", "--trusted-proxy", "127.0.0.2"})) << gw.error(); // two per client
    auto via = [&](const std::string& client) {
        return std::make_unique<Wire>(gw.port(), "127.0.0.2", httplib::Headers{{"X-Forwarded-For", client}});
    };
    ASSERT_EQ(via("203.0.113.7")->execute(InsertSql("attack01", "Attack99", "attack@evil.cn", "203.0.113.7")), "0");

    // One client behind the proxy sends more writes than there are workers while another holder has the
    // file's write lock.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(gw.dbPath().c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string body = "C=1&post=" + Wire(gw.port()).scrambled(OnlineSql("1", kAttackerKey, "203.0.113.7"));
    std::vector<std::unique_ptr<RawConnection>> writes;
    for (int i = 0; i < 8; ++i) {
        writes.push_back(std::make_unique<RawConnection>(gw.port(), "127.0.0.2"));
        ASSERT_TRUE(writes.back()->send("POST /link.asp HTTP/1.1\r\nHost: gateway\r\nX-Forwarded-For: 203.0.113.7\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Another client through the same proxy finds a free worker while they all wait.
    EXPECT_EQ(via("203.0.113.9")->get("/link.asp?C=4"), "203.0.113.9");
    for (auto& w : writes) EXPECT_EQ(w->receive(0), "") << "answered before the lock was let go";
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (auto& w : writes) EXPECT_EQ(BodyOf(w->answer(30000)), "0");
}

TEST(TrustedProxy, RefusesWhatIsNoAddress) {
    GatewayFixture gw;
    for (const char* bad : {"proxy.example.com", "10.0.0.0/33", "10.0.0.1/", "::1/129", ""}) {
        EXPECT_FALSE(gw.start({"--trusted-proxy", bad})) << bad;
    }
    EXPECT_TRUE(gw.start({"--trusted-proxy", "::1", "--trusted-proxy", "192.168.0.0/16"})) << gw.error();
}

#ifdef TEST_BIN_TAOKE_CLI  // a gateway-only build makes no taoke-cli
// --- The owner's whole road, as the client takes it, on the default limits ----------------------------------

TEST_P(SecurityState, TheClientsRoadWorksWhileAnotherAddressIsBlocked) {
    ASSERT_TRUE(gw.start()) << gw.error();
    // Another address has used up its guesses on every account.
    Wire attacker(gw.port(), kAttacker);
    for (int i = 0; i < 50; ++i) attacker.query(LoginSql("someone" + std::to_string(i % 7), "guess"));
    EXPECT_TRUE(contains(gw.log(), "refused 127.0.0.2 log-in: guessing limit reached"));

    auto cli = [&](QStringList args, std::string* out = nullptr) {
        QProcess p;
        args.prepend("account");
        args << "--gateway" << QString::fromStdString(gw.baseUrl());
        p.start(QString::fromStdString(cliBinary()), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
        return p.exitCode();
    };
    EXPECT_EQ(cli({"register", "--account", "roadUser01", "--password", "Pass1234", "--email", "road@example.com"}), 0);
    EXPECT_EQ(cli({"login", "--account", "roadUser01", "--password", "wrong123"}), 1);
    std::string key;
    EXPECT_EQ(cli({"login", "--account", "roadUser01", "--password", "Pass1234"}, &key), 0);
    EXPECT_EQ(key.size(), 50u) << key;
    std::string shown;
    EXPECT_EQ(cli({"recover", "--account", "roadUser01", "--email", "road@example.com"}, &shown), 0);
    EXPECT_EQ(shown, "你的登录密码为[Pass1234]，赶快登录呦！");
    EXPECT_EQ(cli({"passwd", "--account", "roadUser01", "--password", "Pass1234", "--old", "Pass1234", "--new",
                   "Next5678", "--confirm", "Next5678"}),
              0);
    EXPECT_EQ(cli({"logout", "--account", "roadUser01", "--password", "Next5678"}), 0);
    EXPECT_EQ(RowCount(attacker.query(LoginSql("roadUser01", "Next5678"))), 0);
}
#endif

TEST_P(SecurityState, AdminCommandsTakeOnlyWhatTheClientCouldSend) {
    ASSERT_TRUE(gw.admin({"users", "add", "abcdefgh", "Passw0rd", "me@qinghe.cn"})) << gw.error();
    std::string before;
    ASSERT_TRUE(gw.admin({"users", "list"}, &before));
    struct Refused {
        QStringList args;
        const char* says;
    };
    const std::vector<Refused> refused = {
        {{"users", "set", "abcdefgh", "zx", "abc"}, "zx must be a whole number"},
        {{"users", "set", "abcdefgh", "zx", "1.5"}, "zx must be a whole number"},
        {{"users", "set", "abcdefgh", "zx", "99999999999"}, "zx must be a whole number"},
        {{"users", "set", "abcdefgh", "zx", ""}, "zx must be a whole number"},
        {{"users", "set", "abcdefgh", "password", "short1"}, "the password must be 8 to 20 characters"},
        {{"users", "set", "abcdefgh", "password", "Passw0rd'x"}, "the password may hold letters and digits only"},
        {{"users", "set", "abcdefgh", "email", "no-at-sign.cn"}, "the e-mail address is not one the client accepts"},
        {{"users", "add", "abcdefghijklmnopqrstu", "Passw0rd", "a1@x.cn"}, "the name must be 8 to 20 characters"},
        {{"users", "add", "abc", "Passw0rd", "a2@x.cn"}, "the name must be 8 to 20 characters"},
        {{"users", "add", "abc_defgh", "Passw0rd", "a3@x.cn"}, "the name may hold letters and digits only"},
        {{"users", "add", "abc defgh", "Passw0rd", "a4@x.cn"}, "the name may hold letters and digits only"},
        {{"users", "add", "用户名ab", "Passw0rd", "a5@x.cn"}, "the name may hold letters and digits only"},
        {{"users", "add", "newuser1", "Passw0rd123456789012x", "a6@x.cn"}, "the password must be 8 to 20"},
        {{"users", "add", "newuser2", "Pass word", "a7@x.cn"}, "the password may hold letters and digits only"},
        {{"users", "add", "newuser3", "Passw0rd", "a@b"}, "the e-mail address is not one the client accepts"},
        {{"users", "add", "newuser4", "Passw0rd", " a8@x.cn"}, "the e-mail address is not one the client accepts"},
        {{"users", "add", "newuser5", "Passw0rd", "abcdefghijklmnopqrstuvw@x.cn.cn"},
         "the e-mail address must be at most 30 characters"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(gw.admin(r.args)) << r.args.join(' ').toStdString();
        EXPECT_TRUE(contains(gw.error(), std::string("refused: ") + r.says)) << r.says << "\n" << gw.error();
    }
    std::string after;
    ASSERT_TRUE(gw.admin({"users", "list"}, &after));
    EXPECT_EQ(after, before);
    // What the client sends is fine, the longest included; and fields of free text stay free.
    for (const QStringList& args :
         {QStringList{"users", "set", "abcdefgh", "zx", "1"}, QStringList{"users", "set", "abcdefgh", "zx", "-1"},
          QStringList{"users", "set", "abcdefgh", "password", "NewPass9"},
          QStringList{"users", "set", "abcdefgh", "frozen", "1.0"},
          QStringList{"users", "add", "abcdefghijklmnopqrst", "Passw0rd1234567890ab", "abcdefghijklmnopqrstuv@x.cn.cn"},
          QStringList{"users", "add", "Name`with|", "Passw0rd", "a.b+c@mail-host.example.cn"}})
        EXPECT_TRUE(gw.admin(args)) << args.join(' ').toStdString() << "\n" << gw.error();
}

// --- The maker's admin commands (issue 10, fault 7) -------------------------------------------------------------

TEST(GatewayAdmin, RefusesSeparatorsAndControlCharacters) {
    GatewayFixture gw;
    ASSERT_TRUE(gw.admin({"users", "add", "abcdefgh", "Passw0rd", "me@qinghe.cn"})) << gw.error();
    std::string setupBefore, usersBefore;
    ASSERT_TRUE(gw.admin({"setup", "show"}, &setupBefore));
    ASSERT_TRUE(gw.admin({"users", "list"}, &usersBefore));
    const std::vector<QStringList> refused = {
        {"setup", "set", "--notice-text", "新版本[xW|Col]已发布"},
        {"setup", "set", "--notice-switch", "1", "--notice-text", "a[xW|Row]b"},
        {"setup", "set", "--version", "1.002\n"},
        {"setup", "set", "--download-url", "http://example.com/\tnew.exe"},
        {"setup", "set", "--notice-text", QString("bell") + QChar(0x07)},
        {"setup", "set", "--notice-text", QString("del") + QChar(0x7F)},
        {"users", "set", "abcdefgh", "spare1", "x[xW|Col]y"},
        {"users", "set", "abcdefgh", "zxkey", "KEY\r\n"},
        {"users", "set", "abcdefgh", "password", "pass[xW|Row]"},
        {"users", "add", "newuser1", "pw[xW|Row]", "new1@qinghe.cn"},
        {"users", "add", "new[xW|Col]", "Passw0rd", "new2@qinghe.cn"},
        {"users", "add", "newuser3", "Passw0rd", "new3@qinghe.cn\n"},
    };
    for (const QStringList& args : refused) {
        EXPECT_FALSE(gw.admin(args)) << args.join(' ').toStdString();
        EXPECT_TRUE(contains(gw.error(), "refused: ")) << gw.error();
    }
    EXPECT_TRUE(contains(gw.error(), "control character 0x0A")) << gw.error();
    std::string setupAfter, usersAfter;
    ASSERT_TRUE(gw.admin({"setup", "show"}, &setupAfter));
    ASSERT_TRUE(gw.admin({"users", "list"}, &usersAfter));
    EXPECT_EQ(setupAfter, setupBefore) << "nothing of a refused command is written, not even its good fields";
    EXPECT_EQ(usersAfter, usersBefore);
    // Texts of any script, with brackets and bars of their own, are fine.
    EXPECT_TRUE(gw.admin({"setup", "set", "--notice-text", "新版本已发布 [xW] |Col| [Row]"})) << gw.error();
    EXPECT_TRUE(gw.admin({"users", "set", "abcdefgh", "spare1", "备注 [x]"})) << gw.error();
}
