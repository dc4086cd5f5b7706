// The log file: secrets scrubbed, size capped and rotated, and a transport that answers with nothing says why.
#include "app/client_log.h"
#include "app/log_file.h"
#include "net/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tk;

namespace {

// Returns an empty text when the file cannot be opened, so the contains checks fail cleanly
// instead of stopping the test.
QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

struct LogFileTest : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    // maxBytes caps each file and kept is the number of rotated files kept. Install asserts that a
    // path came back.
    void install(int64_t maxBytes = 4096, int kept = 2) {
        ASSERT_TRUE(dir.isValid());
        path = InstallLogFile(LogFileOptions{dir.path(), maxBytes, kept});
        ASSERT_FALSE(path.isEmpty());
    }
    // TearDown repeats RemoveLogFile, so a test that stops before its own call still leaves no log
    // file installed.
    void TearDown() override { RemoveLogFile(); }
};

} // namespace

// Only values after pwd, password and zxkey are masked, plus the whole value of Cookie and
// Set-Cookie headers. A quoted value is masked together with its quotes. "keyword" does not match
// as "key".
TEST(ScrubSecrets, MasksValuesAfterSecretMarkersOnly) {
    const struct {
        const char* line;
        const char* expected;
    } cases[] = {
        {"post pwd=abc123&user=qh", "post pwd=***&user=qh"},
        {"password: hunter2 next", "password: *** next"},
        {"zxkey='ABCDEF' where id=3", "zxkey=*** where id=3"},
        {"set `password`='p w', x", "set `password`=***, x"},
        {"Cookie: sid=1; token=2", "Cookie: ***"},
        {"Set-Cookie: a=b; path=/", "Set-Cookie: ***"},
        {"logged in as user 42", "logged in as user 42"},
        {"keyword=shoes&page=2", "keyword=shoes&page=2"}, // "keyword" is no key
    };
    for (const auto& c : cases) EXPECT_EQ(ScrubSecrets(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected));
}

TEST_F(LogFileTest, WritesTheClientCategoriesOnlyAndScrubsThem) {
    install();
    qCInfo(lcAccounts) << "check pwd=secret1";
    qInfo() << "not the client's";
    RemoveLogFile();
    const QString text = ReadAll(path);
    EXPECT_TRUE(text.contains(QStringLiteral("info taoke.accounts: check pwd=***"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret1")));
    EXPECT_FALSE(text.contains(QStringLiteral("not the client's")));
    // The log must be unreadable by group and others.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(LogFileTest, RotatesAtTheCapAndKeepsTheNamedNumberOfFiles) {
    // A umask of 022 would allow reading by all, so the mode check below proves the log sets 0600
    // itself.
    const mode_t umaskBefore = umask(022); // the usual one, which would leave a new file readable by all
    install(1000, 2);
    const QString line = QString(200, QLatin1Char('x'));
    // Forty lines of about 200 bytes come to roughly 8 KB against a 1000-byte cap, which forces
    // several rotations.
    for (int i = 0; i < 40; ++i) qCInfo(lcCollect).noquote() << i << line;
    RemoveLogFile();
    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({"taoke.log", "taoke.log.1", "taoke.log.2"}));
    umask(umaskBefore);
    for (const QString& f : files) {
        const QString file = QDir(dir.path()).filePath(f);
        EXPECT_LE(QFileInfo(file).size(), 1000) << f.toStdString();
        struct stat st{};
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f.toStdString() << ": the rotated-in file too";
    }
    // The newest line is in the current file, the oldest ones are gone.
    EXPECT_TRUE(ReadAll(path).contains(QStringLiteral(" 39 ")));
    EXPECT_FALSE(ReadAll(path + ".2").contains(QStringLiteral(" 0 x")));
}

TEST_F(LogFileTest, AFailedExchangeThatAnswersEmptyRecordsWhy) {
    install();
    // A port nobody listens on: the caller gets an empty text, the log the reason, without the query.
    EXPECT_EQ(HttpFetch("http://127.0.0.1:1/link.asp?C=3&pwd=x"), "");
    RemoveLogFile();
    const QString text = ReadAll(path);
    EXPECT_TRUE(text.contains(QStringLiteral("taoke.net: gateway exchange with http://127.0.0.1:1/link.asp failed")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("C=3")));
}
