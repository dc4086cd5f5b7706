// taoke-cli against a search service that wants a log-in: the refusal ends collect with the reason and a
// failing exit; the log-in from a cookie file (--cookies, or imported into the store it shares with taoke)
// lets the same command succeed.
#include "e2e/cli_run.h"
#include "support/paths.h"
#include "support/server_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Result = tk::test::CliResult;

class CliSearchLogin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(search.start(tk::test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--require-login"}))
            << search.error();
        ASSERT_TRUE(home.isValid());
        // A Netscape cookie file as a browser extension exports it, with the service's log-in cookie.
        cookieFile = home.path() + "/exported.txt";
        QFile f(cookieFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# Netscape HTTP Cookie File\n"
                "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tcookie2\tdemo-7a68616e6773616e\n"
                "127.0.0.1\tFALSE\t/\tFALSE\t4102444800\tother\tsomething-long-and-secret\n");
    }

    // TZ: list prints local times.
    Result cli(const QStringList& args) { return tk::test::RunCli(home.path(), args, {"TZ=UTC"}); }
    Result collect(const QStringList& extra = {}) {
        return cli(QStringList{"collect", "--no-login", "--search-host", QString::fromStdString(search.hostPort()),
                               "--pages", "2", "--columns", "title", "-o", home.path() + "/out.txt"} +
                   extra);
    }

    tk::test::ServerProcess search;
    QTemporaryDir home;
    QString cookieFile;
};

// The taoke-cli runs of this whole test process (these and the other collect tests) keep their cookie store in
// folders of the process's own, never in the user's.
const bool kOwnFolders = (tk::test::UseOwnFolders(), true);

const std::string kReason = "阿里妈妈登录已失效，请重新登录阿里妈妈后再采集";
const std::string kDone = "亲，已采集完毕！";

} // namespace

TEST_F(CliSearchLogin, ARefusalEndsCollectWithTheReasonAndAFailingExit) {
    const Result r = collect();
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find(kReason), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(kDone), std::string::npos) << "no completion message: " << r.out;
    EXPECT_EQ(r.err.find("page 2"), std::string::npos) << "the run stopped after page 1";
}

TEST_F(CliSearchLogin, ACookieFileForOneRunLeavesTheStoreAlone) {
    const Result r = collect({"--cookies", cookieFile});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find(kDone + "  共采集到  100  个商品"), std::string::npos) << r.out;
    EXPECT_FALSE(QFile::exists(home.path() + "/data/taoke/cookies.txt"));
    EXPECT_EQ(collect().exit, 3) << "the store never held the log-in";
    EXPECT_EQ(collect({"--cookies", home.path() + "/missing.txt"}).exit, 2);
}

TEST_F(CliSearchLogin, ImportListAndClearTheSharedStore) {
    const Result imported = cli({"cookies", "import", cookieFile});
    ASSERT_EQ(imported.exit, 0) << imported.err;
    EXPECT_NE(imported.out.find("2 cookies imported"), std::string::npos) << imported.out;

    const Result list = cli({"cookies", "list"});
    EXPECT_EQ(list.exit, 0);
    EXPECT_NE(list.out.find("127.0.0.1\tcookie2\tsession\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("127.0.0.1\tother\t2100-01-01"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("something-long-and-secret"), std::string::npos) << "values are shortened";

    const Result logged = collect();
    EXPECT_EQ(logged.exit, 0) << logged.err;
    QFile store(home.path() + "/data/taoke/cookies.txt");
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray kept = store.readAll();
    EXPECT_TRUE(kept.contains("\tt\t")) << "the cookie the answers refresh was written back: " << kept.constData();
    EXPECT_EQ(QFile::permissions(store.fileName()) & 0x0077, 0) << "readable by the owner only";
    store.close();

    EXPECT_EQ(cli({"cookies", "clear"}).exit, 0);
    EXPECT_EQ(cli({"cookies", "list"}).out, "");
    EXPECT_EQ(collect().exit, 3);
    EXPECT_EQ(cli({"cookies", "frobnicate"}).exit, 2);
}
