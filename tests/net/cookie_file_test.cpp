// The persistent cookie store: the file's format both ways, what loading drops, the file after responses that
// set cookies, a data folder that cannot be written, and a writer killed in the middle.
#include "net/fetch_url.h"
#include "net/cookie_file.h"
#include "net/cookie_store.h"
#include "support/paths.h"
#include "support/loopback_http.h"
#include "support/server_process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

using namespace tk;

namespace {

std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "\x01unreadable";
    return f.readAll().toStdString();
}

void WriteAll(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::vector<CookieRecord> Sorted(std::vector<CookieRecord> v) {
    std::sort(v.begin(), v.end(), [](const CookieRecord& a, const CookieRecord& b) {
        return std::tie(a.domain, a.path, a.name) < std::tie(b.domain, b.path, b.name);
    });
    return v;
}

const std::int64_t kFuture = std::time(nullptr) + 86400 * 30;
const std::int64_t kPast = std::time(nullptr) - 60;

// Every field set one way or the other, an empty value, and one name on two paths.
const std::vector<CookieRecord> kEveryField = {
    {".alimama.com", true, "/", false, kFuture, "cookie2", "abc", true},
    {"pub.alimama.com", false, "/", true, 0, "_tb_token_", "t0k", false},
    {"pub.alimama.com", false, "/items", false, kFuture, "_tb_token_", "deeper", false},
    {"127.0.0.1", false, "/", false, 0, "empty", "", false},
    // Bytes, not GBK text: a name or path ending in a high byte keeps the tab after it.
    {"bytes.example.com", false, "/\xC7", false, 0, "n\xE0", "v\xB1", false},
};

class CookieFile : public ::testing::Test {
protected:
    void SetUp() override {
        ClosePersistentCookieStore();
        ClearCookieStore();
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override {
        ClosePersistentCookieStore();
        ClearCookieStore();
    }
    std::string path(const char* name = "cookies.txt") const { return QDir(m_dir.path()).filePath(name).toStdString(); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CookieFile, RoundTripThroughTheFileAndTheStore) {
    const std::string text = FormatCookieFile(kEveryField);
    int bad = -1;
    EXPECT_EQ(ParseCookieFile(text, std::time(nullptr), &bad), kEveryField);
    EXPECT_EQ(bad, 0) << "the header comment is no bad line";
    EXPECT_NE(text.find("#HttpOnly_.alimama.com\tTRUE\t/\tFALSE\t"), std::string::npos);

    // Through curl's store and the file it is written to, and read back by another load.
    PutCookies(kEveryField);
    EXPECT_EQ(Sorted(StoreCookies()), Sorted(kEveryField));
    ASSERT_TRUE(WriteCookieFile(path(), StoreCookies()));
    ClearCookieStore();
    EXPECT_TRUE(StoreCookies().empty());
    EXPECT_EQ(OpenPersistentCookieStore(path()), static_cast<int>(kEveryField.size()));
    EXPECT_EQ(Sorted(StoreCookies()), Sorted(kEveryField));
    // One name on two paths: both kept, each for the requests its path allows.
    EXPECT_EQ(StoredCookies("pub.alimama.com", "/"), "_tb_token_=t0k");
    const std::string deep = StoredCookies("pub.alimama.com", "/items/search.json");
    EXPECT_TRUE(deep == "_tb_token_=t0k; _tb_token_=deeper" || deep == "_tb_token_=deeper; _tb_token_=t0k") << deep;
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CookieFile, LoadingDropsExpiredCookiesAndDamagedLinesOnly) {
    const std::string text = "# Netscape HTTP Cookie File\n"
                             "\n"
                             "127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(kPast) + "\told\tgone\n" +
                             "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tkept\r\n" +                     // CR LF
                             "127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(kFuture) + "\tlater\tkept\n" +
                             "127.0.0.1\tFALSE\t/\tFALSE\tsoon\tbadexpiry\tx\n" +                    // bad
                             "127.0.0.1\tMAYBE\t/\tFALSE\t0\tbadflag\tx\n" +                         // bad
                             "127.0.0.1\tFALSE\tnoslash\tFALSE\t0\tbadpath\tx\n" +                   // bad
                             "only three\tfields\there\n" +                                           // bad
                             "\x89PNG\x1a\n" +                                                        // bad
                             "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tlast\t" + "no newline at the end";
    WriteAll(path(), text);
    int loaded = 0, bad = 0;
    ASSERT_TRUE(LoadCookieFile(path(), &loaded, &bad));
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(bad, 5);
    std::vector<std::string> names;
    for (const CookieRecord& c : Sorted(StoreCookies())) names.push_back(c.name + "=" + c.value);
    EXPECT_EQ(names, (std::vector<std::string>{"last=no newline at the end", "later=kept", "session=kept"}));
    EXPECT_FALSE(LoadCookieFile(path("missing.txt")));
}

TEST_F(CookieFile, ResponsesThatSetCookiesReachTheFile) {
    int n = 0;
    test::LoopbackHttpServer server([&](const test::HttpRequest& req) {
        ++n;
        if (req.target == "/quiet") return test::HttpReply{"q", ""};
        return test::HttpReply{"x", "Set-Cookie: sid=" + std::to_string(n) + "; Path=/\r\n"
                                   "Set-Cookie: keep=1; Max-Age=3600; Path=/\r\n"};
    });
    OpenPersistentCookieStore(path());
    FetchUrl(server.baseUrl() + "set");
    std::string file = ReadAll(path());
    EXPECT_NE(file.find("\tsid\t1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\tkeep\t1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("127.0.0.1\tFALSE\t/\tFALSE\t0\tsid"), std::string::npos) << "a session cookie is kept";

    // A response without cookies leaves the file alone; an explicit cookie text keeps the store out of it.
    ::unlink(path().c_str());
    FetchUrl(server.baseUrl() + "quiet");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path())));
    FetchUrl(server.baseUrl() + "set", 0, {}, std::string("a=b"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path())));
    FetchUrl(server.baseUrl() + "set");
    EXPECT_NE(ReadAll(path()).find("\tsid\t4\n"), std::string::npos) << "the newest value replaces the old";
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"cookies.txt"}) << "no temporary file left";
}

namespace {
int g_warnings = 0;
QtMessageHandler g_previous = nullptr;
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.contains("cookie store")) ++g_warnings;
    else if (g_previous) g_previous(type, context, text);
}
} // namespace

TEST_F(CookieFile, AnUnwritableDataFolderKeepsCookiesForTheRunWithOneWarning) {
    test::LoopbackHttpServer server([](const test::HttpRequest&) {
        return test::HttpReply{"x", "Set-Cookie: sid=1; Path=/\r\n"};
    });
    // A data folder below a plain file cannot be created, whoever runs the test (root ignores mode bits).
    WriteAll(path("plain"), "a file, not a folder");
    std::vector<std::string> stores = {path("plain") + "/taoke/cookies.txt"};
    QDir().mkpath(m_dir.path() + "/readonly");
    ::chmod((m_dir.path() + "/readonly").toLocal8Bit().constData(), 0555);
    if (::geteuid() != 0) stores.push_back(path("readonly") + "/cookies.txt");
    for (const std::string& store : stores) {
        ClearCookieStore();
        g_warnings = 0;
        g_previous = qInstallMessageHandler(countWarnings);
        OpenPersistentCookieStore(store);
        for (int i = 0; i < 3; ++i) FetchUrl(server.baseUrl());
        EXPECT_FALSE(SaveCookieStore());
        qInstallMessageHandler(g_previous);
        EXPECT_EQ(g_warnings, 1) << store;
        EXPECT_EQ(StoredCookies("127.0.0.1"), "sid=1") << "the cookie still works for this run: " << store;
    }
    ::chmod((m_dir.path() + "/readonly").toLocal8Bit().constData(), 0755);
}

TEST_F(CookieFile, AWriterKilledMidRunNeverLeavesAHalfWrittenFile) {
    // taoke-cli collecting from a service that refreshes a cookie on every answer writes the store after every
    // page; it is killed at moments spread over its run, and every time the file is whole.
    test::ServerProcess search;
    ASSERT_TRUE(search.start(test::sampleSearchBinary(), {"--listen", "127.0.0.1:0", "--require-login"}))
        << search.error();
    QTemporaryDir home;
    const QString store = home.path() + "/data/taoke/cookies.txt";
    // Many cookies, so that a write takes more than one system call.
    std::vector<CookieRecord> seed = {{"127.0.0.1", false, "/", false, 0, "cookie2", "demo-6b", true}};
    for (int i = 0; i < 400; ++i)
        seed.push_back({"127.0.0.1", false, "/p" + std::to_string(i), false, kFuture, "c" + std::to_string(i),
                        std::string(200, 'v'), false});
    ASSERT_TRUE(WriteCookieFile(store.toStdString(), seed));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    int refreshed = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QString::fromStdString(test::cliBinary()),
                  {"collect", "--no-login", "--search-host", QString::fromStdString(search.hostPort()), "--pages",
                   "100", "--columns", "title", "-o", home.path() + "/out.txt"});
        ASSERT_TRUE(cli.waitForStarted());
        QThread::msleep(static_cast<unsigned long>(150 + round * 97));
        ::kill(static_cast<pid_t>(cli.processId()), SIGKILL);
        cli.waitForFinished();
        int bad = -1;
        const std::vector<CookieRecord> kept = ParseCookieFile(ReadAll(store.toStdString()), -1, &bad);
        EXPECT_EQ(bad, 0) << "round " << round;
        // The seed, and the refreshed cookie once the first answer has come (a slow start may not get there).
        EXPECT_TRUE(kept.size() == seed.size() || kept.size() == seed.size() + 1) << "round " << round;
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const CookieRecord& c) { return c.name == "cookie2"; }));
        refreshed += kept.size() == seed.size() + 1;
    }
    EXPECT_GT(refreshed, 0) << "no round got as far as writing the store";
}

TEST_F(CookieFile, AStartClearsTemporaryFilesThatKilledWritersLeft) {
    WriteAll(path("cookies.txt.Ab12Cd"), "half a fi");
    WriteAll(path("cookies.txt.Ef34Gh"), "being written right now");
    QFile old(QString::fromStdString(path("cookies.txt.Ab12Cd")));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    old.close();
    OpenPersistentCookieStore(path());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("cookies.txt.Ab12Cd"))));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(path("cookies.txt.Ef34Gh")))) << "another writer's, still young";
}
