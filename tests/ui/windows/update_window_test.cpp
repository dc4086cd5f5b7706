// The update window on real windows: the update check against a real gateway, downloads from a loopback
// file server, and the start of the new file through the start hook.
#include "gateway/gateway_client.h"
#include "support/gateway_fixture.h"
#include "text/encoding.h"
#include "ui/message_box.h"
#include "ui/update_window.h"
#include "update/update_signature.h"
#include "support/wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

using tk::Gbk;
using tk::UpdateWindow;

namespace {

// Turns a UTF-8 literal into a QString so the tests can compare against the window's Chinese
// texts.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Builds n pseudo-random bytes from a fixed seed with a linear congruential step, so the same n
// always gives the same content and a shorter result is the opening part of a longer one.
std::string SampleBytes(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // The cast keeps bits 16 to 23 of the 32-bit state as each byte.
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Serves /taoke.bin whole (with ranges), /broken.bin, which announces the same length but ends every answer at
// the file's middle while `broken` is set, and whatever put() placed (signatures, other files).
class FileServer {
public:
    explicit FileServer(std::string bytes) : m_bytes(std::move(bytes)) {
        // Signatures and the signing test's files are looked up under the request path; the mutex
        // is needed because handlers run on server threads while the test thread calls put().
        // Anything not put answers 404, which is how a case with no .sig is served.
        m_server.Get(R"(/(.+\.sig|other/.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const auto it = m_put.find(req.path);
            if (it == m_put.end())
                res.status = 404;
            else
                res.set_content(it->second, "application/octet-stream");
        });
        // m_bytes never changes after construction, so this handler reads it without the lock.
        m_server.Get("/taoke.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_bytes, "application/octet-stream");
        });
        m_server.Get("/broken.bin", [this](const httplib::Request&, httplib::Response& res) {
            // The announced length is the full size even while broken, so the client expects every
            // byte and sees the early end as a cut answer.
            res.set_content_provider(
                m_bytes.size(), "application/octet-stream",
                [this](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Worked case for 1,500,007 bytes: half is 750,003; a call for offset 0 and
                    // length 1,500,007 while broken writes 750,003 bytes and returns false, so the
                    // answer ends at the middle. With broken cleared the whole requested range is
                    // written.
                    const size_t half = m_bytes.size() / 2;
                    size_t end = offset + length;
                    // std::max keeps end from falling below offset when a call already starts past
                    // the middle, so nothing is written then.
                    if (broken && end > half) end = std::max(offset, half);
                    if (end > offset) sink.write(m_bytes.data() + offset, end - offset);
                    return !broken || offset + length <= half; // false drops the connection
                });
        });
        // Binding on the constructing thread makes m_port valid before the constructor returns, so
        // url() works at once; listen_after_bind then blocks on its own thread until stop().
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop() must come before join(), since the listening thread only returns once the server is
    // stopped.
    ~FileServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    void put(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_put[path] = std::move(bytes);
    }
    const std::string& bytes() const { return m_bytes; }
    // Atomic because the test thread clears it while a server thread reads it inside the content
    // provider; it starts true, so /broken.bin is cut until a test clears it.
    std::atomic<bool> broken{true};

private:
    std::string m_bytes;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_put;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A file that cannot be opened yields an empty string, which never equals the non-empty served
// bytes.
std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return std::string(all.constData(), static_cast<size_t>(all.size()));
}

// Each pass delivers pending deleteLater() deletions and then other events; deletions posted
// during a pass are taken by the next one, for up to three rounds.
void FlushDeletes() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Windows already closing are left out, so one waiting for its deferred delete does not count as
// open.
std::vector<UpdateWindow*> UpdateWindows() {
    std::vector<UpdateWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* u = qobject_cast<UpdateWindow*>(w); u && !u->beingDestroyed()) out.push_back(u);
    return out;
}

// Every text the progress label shows, as it changes.
class LabelWatch {
public:
    // Polls every 20 ms whenever the event loop runs; the first look() records the text present
    // before any click. A text shown and replaced between two polls is not seen.
    explicit LabelWatch(QLabel* label) : m_label(label) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(20);
        look();
    }
    bool saw(const char* utf8) const { return m_seen.count(U(utf8)) > 0; }
    std::string all() const {
        std::string out;
        // The set orders texts by QString comparison, not by when they appeared, so all() only
        // serves failure messages.
        for (const QString& s : m_seen) out += s.toStdString() + " | ";
        return out;
    }

private:
    void look() {
        // The QPointer turns null once the label is freed, so a watch that outlives its window
        // stops recording. Texts of a hidden label are not recorded.
        if (m_label && m_label->isVisible()) m_seen.insert(m_label->text());
    }
    QPointer<QLabel> m_label;
    QTimer m_timer;
    std::set<QString> m_seen;
};

void ExpectReady(UpdateWindow& w) {
    EXPECT_TRUE(w.图片框_开始更新->isVisible());
    EXPECT_TRUE(w.按钮_开始更新->isEnabled());
    EXPECT_EQ(w.按钮_开始更新->text(), U("开始更新"));
    EXPECT_FALSE(w.标签_更新进度->isVisible());
    EXPECT_FALSE(w.进度条_更新进度->isVisible());
    EXPECT_FALSE(w.时钟1->isActive());
}

void ExpectDownloading(UpdateWindow& w) {
    EXPECT_FALSE(w.图片框_开始更新->isVisible());
    EXPECT_FALSE(w.按钮_开始更新->isEnabled());
    EXPECT_TRUE(w.标签_更新进度->isVisible());
    EXPECT_TRUE(w.进度条_更新进度->isVisible());
    EXPECT_TRUE(w.时钟1->isActive());
    // The progress timer ticks at the session's pace, so this compares against the fixture's
    // shortened pace.
    EXPECT_EQ(w.时钟1->interval(), w.session().pace().tickMs);
}

// Finished differs from ready in the button text, so both the text and the hidden progress widgets
// are checked.
bool IsFinished(UpdateWindow& w) {
    return w.按钮_开始更新->text() == U("更新完成") && w.按钮_开始更新->isEnabled() &&
           w.图片框_开始更新->isVisible() && !w.标签_更新进度->isVisible() && !w.进度条_更新进度->isVisible();
}

// Members are built in this order and destroyed in reverse: previousDir is read before SetUp
// changes directory, and the file server and gateway are torn down after app and session.
struct UpdateRoad : ::testing::Test {
    QTemporaryDir work;
    QString previousDir = QDir::currentPath();
    // Half of these 1,500,007 bytes, as the broken route computes it, is 750,003.
    FileServer files{SampleBytes(1'500'000 + 7)};
    tk::test::GatewayFixture gateway;
    tk::AppState app;
    std::unique_ptr<tk::UpdateSession> session;
    // A fresh key pair per test; SetUp installs its public half as the app's update key, so only
    // signatures made with key.privatePem verify.
    tk::UpdateKeyPair key = *tk::NewUpdateKeyPair();

    // The .sig line of these bytes as the version, signed with the given key (the build's by default).
    std::string Signature(const std::string& bytes, const char* version, const std::string& privatePem = {}) {
        // SignUpdateFile takes a path, so the bytes are first written to a file in a temporary
        // directory removed when dir goes out of scope.
        QTemporaryDir dir;
        QFile f(dir.filePath("f"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()));
        f.close();
        // A failed signing gives an empty optional, which value_or turns into a bare newline
        // served as the .sig content.
        return tk::SignUpdateFile(privatePem.empty() ? key.privatePem : privatePem, f.fileName(), version).value_or("") +
               "\n";
    }

    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(QDir::setCurrent(work.path())); // the new file goes to the current directory
        ASSERT_TRUE(gateway.start()) << gateway.error();
        app.settings.gatewayBase = gateway.baseUrl();
        app.gateway = tk::ConnectGateway(app, app.settings.gatewayBase, app.settings.gatewayPage,
                                         app.settings.gatewaySymbols, 1, 1);
        app.productName = Gbk("青禾淘客");
        app.settings.updatePublicKey = key.publicBase64;
        // Both routes carry a signature of the full bytes for version 1.002, so a complete
        // download from /broken.bin verifies just as /taoke.bin does.
        files.put("/taoke.bin.sig", Signature(files.bytes(), "1.002"));
        files.put("/broken.bin.sig", Signature(files.bytes(), "1.002"));
        // The window's steps at a tenth of their length: what is shown in which order does not change.
        session = std::make_unique<tk::UpdateSession>(tk::DownloaderOptions{}, tk::UpdatePace{100, 200, 100, 200});
    }
    // Pointers are gathered first and deleted afterwards; QPointer turns a window already freed by
    // another's deletion into null, on which delete does nothing.
    void TearDown() override {
        std::vector<QPointer<tk::BorderlessWindow>> left;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<tk::BorderlessWindow*>(w)) left.emplace_back(b);
        for (auto& w : left) delete w.data();
        FlushDeletes();
        // The session and directory go only after all windows are gone; the directory must be
        // restored before work removes its folder when the fixture is destroyed.
        session.reset();
        QDir::setCurrent(previousDir);
    }

    // The window a check from a stand-in main window opens.
    UpdateWindow* CheckFromMainWindow(const char* version, const std::string& url) {
        // The Setup row gives both the version the check compares and the download address.
        EXPECT_TRUE(gateway.admin({"setup", "set", "--version", version, "--download-url",
                                   QString::fromStdString(url)}));
        app.downloadUrl = url; // read from the same row at start-up
        tk::MessageRecorder rec;
        auto* main = new tk::BorderlessWindow;
        main->setGeometry(50, 50, 950, 650);
        main->show();
        QPointer<tk::BorderlessWindow> mainAlive(main);
        // Expected: one information message, the main window freed once deferred deletions run,
        // and exactly one update window left, which is returned, or null when none opened.
        tk::CheckForUpdate(app, *main);
        EXPECT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.lastUtf8(), "发现新版本，请立刻更新");
        EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
        FlushDeletes();
        EXPECT_FALSE(mainAlive);
        const auto windows = UpdateWindows();
        EXPECT_EQ(windows.size(), 1u);
        return windows.empty() ? nullptr : windows.front();
    }
};

// Only "1.001" keeps the main window; an older "1.000" and a missing row open the update window
// just as a newer one does.
TEST_F(UpdateRoad, CheckOpensTheUpdateWindowOnlyForAnotherVersion) {
    const struct {
        const char* version; // nullptr: no Setup row at all
        bool opens;
    } cases[] = {{"1.001", false}, {"1.002", true}, {"1.000", true}, {nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(no Setup row)");
        if (c.version)
            ASSERT_TRUE(gateway.admin({"setup", "set", "--version", c.version}));
        else
            ASSERT_TRUE(gateway.admin({"setup", "clear"}));
        tk::MessageRecorder rec;
        auto* main = new tk::BorderlessWindow;
        main->setGeometry(50, 50, 950, 650);
        main->show();
        QPointer<tk::BorderlessWindow> mainAlive(main);
        tk::CheckForUpdate(app, *main);
        FlushDeletes();
        EXPECT_EQ(app.latestVersion, c.version ? std::string(c.version) : std::string());
        ASSERT_EQ(rec.count(), 1u);
        EXPECT_EQ(rec.last().icon, tk::MessageIcon::Information);
        EXPECT_EQ(rec.lastUtf8(), c.opens ? "发现新版本，请立刻更新" : "当前使用的是最新版本");
        const auto windows = UpdateWindows();
        EXPECT_EQ(windows.size(), c.opens ? 1u : 0u);
        EXPECT_EQ(static_cast<bool>(mainAlive), !c.opens);
        if (mainAlive) {
            EXPECT_TRUE(main->isVisible());
            EXPECT_EQ(main->geometry(), QRect(50, 50, 950, 650));
        }
        for (UpdateWindow* w : windows) {
            // The update window takes the main window's top-left corner with its own 400 by 250
            // size and has no parent, so deleting the main window does not delete it.
            EXPECT_EQ(w->geometry(), QRect(50, 50, 400, 250));
            EXPECT_EQ(w->windowTitle(), U("在线更新"));
            EXPECT_EQ(w->parentWidget(), nullptr);
            EXPECT_FALSE(w->isModal());
            ExpectReady(*w);
            delete w;
        }
        // Null when the check already freed the main window, so this delete then does nothing.
        delete mainAlive.data();
        FlushDeletes();
    }
}

TEST_F(UpdateRoad, NewVersionDownloadsAndStartsTheNewFile) {
    UpdateWindow* w = CheckFromMainWindow("1.002", files.url("/taoke.bin"));
    ASSERT_NE(w, nullptr);
    // Expected path: the current directory, which is the fixture's work folder, plus product name,
    // version and ".bin", kept in GBK and converted for comparison.
    const std::string path = session->state()->updateFilePath();
    EXPECT_EQ(tk::FromGbk(path), QDir::toNativeSeparators(work.path() + U("/青禾淘客1.002.bin")));
    ExpectReady(*w);
    EXPECT_EQ(w->标签_更新进度->text(), U("正在连接服务器……"));

    LabelWatch watch(w->标签_更新进度);
    QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
    // The first click must switch straight into downloading, without waiting for events.
    ExpectDownloading(*w);
    TK_ASSERT_EVENTUALLY(IsFinished(*w), 120000);
    EXPECT_TRUE(watch.saw("程序文件更新完毕")) << watch.all();
    EXPECT_FALSE(watch.saw("获取失败，请稍后重试！")) << watch.all();
    EXPECT_EQ(session->state()->updateTotalLength(), static_cast<int64_t>(files.bytes().size()));
    EXPECT_TRUE(ReadFile(tk::FromGbk(path)) == files.bytes());
    // A finished download leaves no partial file next to the final one.
    EXPECT_FALSE(QFile::exists(tk::FromGbk(tk::PartialFilePath(path))));
    // The timer runs on until a tick sees the whole file.
    TK_ASSERT_EVENTUALLY(!w->时钟1->isActive(), 60000);
    EXPECT_EQ(w->进度条_更新进度->value(), 1000);

    // The second click starts the file and ends the process; that part runs in a forked child. (A child that
    // ran the whole test again would start a gateway of its own, which would outlive it on its pipe.)
    EXPECT_EXIT(
        {
            tk::SetStartProgramHook([](const std::string& started) {
                // The hook prints the started path and returns true instead of running it; the
                // death-test pattern matches this line, and exit code 0 must come from the window
                // ending the process, since reaching std::exit(3) means the click returned.
                std::fprintf(stderr, "start hook: %s\n", tk::GbkToUtf8(started).c_str());
                std::fflush(stderr);
                return true;
            });
            QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
            std::fprintf(stderr, "still running\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "start hook: .*/青禾淘客1\\.002\\.bin");
}

TEST_F(UpdateRoad, DownloadCutHalfWayReturnsToReadyAndLeavesNoFile) {
    UpdateWindow* w = CheckFromMainWindow("1.002", files.url("/broken.bin"));
    ASSERT_NE(w, nullptr);
    const QString path = tk::FromGbk(session->state()->updateFilePath());
    {
        LabelWatch watch(w->标签_更新进度);
        QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
        ExpectDownloading(*w);
        TK_ASSERT_EVENTUALLY(watch.saw("获取失败，请稍后重试！"), 120000);
        // The failure stands its two seconds: no progress tick (one a second) writes over it while the window
        // is not ready again.
        QString overwrittenBy;
        QTimer look;
        // While the button stays disabled, any text other than the failure message is kept as
        // proof of an overwrite.
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!w->按钮_开始更新->isEnabled() && w->标签_更新进度->text() != U("获取失败，请稍后重试！"))
                overwrittenBy = w->标签_更新进度->text();
        });
        look.start(20);
        TK_ASSERT_EVENTUALLY(w->按钮_开始更新->isEnabled(), 60000);
        look.stop();
        EXPECT_TRUE(overwrittenBy.isEmpty()) << overwrittenBy.toStdString();
        ExpectReady(*w);
        EXPECT_FALSE(watch.saw("程序文件更新完毕")) << watch.all();
        // A cut download leaves no file at the final path, yet the announced total stays on the
        // task record.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(session->state()->updateTotalLength(), static_cast<int64_t>(files.bytes().size()));
    }
    // A second start after the failure goes through with the same record.
    files.broken = false;
    LabelWatch watch(w->标签_更新进度);
    QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
    ExpectDownloading(*w);
    TK_ASSERT_EVENTUALLY(IsFinished(*w), 120000);
    EXPECT_TRUE(watch.saw("程序文件更新完毕")) << watch.all();
    EXPECT_TRUE(ReadFile(path) == files.bytes());
    EXPECT_EQ(session->state()->task().segments, 120);
}

// Whoever answers in the gateway's place names the file: only one signed with the build's key, for the
// Setup row's version, newer than the running one, is ever finished; every other is deleted and nothing runs.
TEST_F(UpdateRoad, OnlyACorrectlySignedNewerFileIsFinished) {
    // These 200,000 bytes are also the opening bytes of the served file, since both come from
    // SampleBytes' fixed seed; the "signature of other bytes" case signs the full served file
    // instead.
    const std::string other = SampleBytes(200'000);
    const tk::UpdateKeyPair stranger = *tk::NewUpdateKeyPair();
    const struct {
        const char* name;
        const char* setupVersion;
        std::string signature; // empty: no .sig at all
    } cases[] = {
        {"unsigned", "1.002", ""},
        {"signed with another key", "1.002", Signature(other, "1.002", stranger.privatePem)},
        {"older release replayed with its own signature", "1.000", Signature(other, "1.000")},
        {"signed for another version", "1.003", Signature(other, "1.002")},
        {"signature of other bytes", "1.002", Signature(files.bytes(), "1.002")},
        {"garbage signature", "1.002", "not base64 at all\n"},
    };
    int started = 0;
    // Counts any attempt to start a file; every case must leave it at zero.
    tk::SetStartProgramHook([&](const std::string&) { return ++started, true; });
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path under /other/, so a .sig put for one case is never served
        // for another.
        const std::string path = "/other/" + std::to_string(++n) + ".bin";
        files.put(path, other);
        if (!c.signature.empty()) files.put(path + ".sig", c.signature);
        UpdateWindow* w = CheckFromMainWindow(c.setupVersion, files.url(path.c_str()));
        ASSERT_NE(w, nullptr);
        const QString file = tk::FromGbk(session->state()->updateFilePath());
        tk::MessageRecorder rec;
        LabelWatch watch(w->标签_更新进度);
        QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
        // A failed verification shows as a warning message, waited for here instead of a label
        // text.
        TK_ASSERT_EVENTUALLY(rec.count() == 1, 120000);
        EXPECT_EQ(rec.lastUtf8(), "更新文件校验失败，请联系软件作者！");
        EXPECT_EQ(rec.last().icon, tk::MessageIcon::Warning);
        ExpectReady(*w);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_FALSE(watch.saw("程序文件更新完毕")) << watch.all();
        // Deleting the window and flushing before the next case keeps CheckFromMainWindow's count
        // of exactly one update window true.
        delete w;
        FlushDeletes();
    }
    tk::SetStartProgramHook({});
    EXPECT_EQ(started, 0);
}

// The file is checked again right before it runs: one changed on disk after the download is not started.
TEST_F(UpdateRoad, FileChangedAfterTheDownloadIsNotStarted) {
    UpdateWindow* w = CheckFromMainWindow("1.002", files.url("/taoke.bin"));
    ASSERT_NE(w, nullptr);
    const QString path = tk::FromGbk(session->state()->updateFilePath());
    QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
    TK_ASSERT_EVENTUALLY(IsFinished(*w), 120000);
    {
        // QFile closes at the end of this block, so the changed bytes are on disk before the
        // click.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Ten bytes at offset 1000 are overwritten and the length stays the same, so only a
        // content check can tell.
        f.seek(1000);
        f.write("#!/bin/sh\n");
    }
    int started = 0;
    tk::SetStartProgramHook([&](const std::string&) { return ++started, true; });
    tk::MessageRecorder rec;
    // With the hook set, a start would be counted instead of run; the hook is cleared right after.
    QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
    tk::SetStartProgramHook({});
    EXPECT_EQ(started, 0);
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.lastUtf8(), "更新文件校验失败，请联系软件作者！");
    ExpectReady(*w);
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(UpdateRoad, RefusedTaskEndsAsAFailedDownload) {
    // No download address, or one the downloader cannot fetch: the task is refused and no event comes.
    for (const char* address : {"", "file:///etc/hostname"}) {
        app.latestVersion = "1.002";
        app.downloadUrl = address;
        UpdateWindow* w = UpdateWindow::open(app);
        LabelWatch watch(w->标签_更新进度);
        QTest::mouseClick(w->按钮_开始更新, Qt::LeftButton);
        // Checked straight after the click without running events: the refusal shows at once.
        EXPECT_EQ(w->标签_更新进度->text(), U("获取失败，请稍后重试！")) << address;
        TK_ASSERT_EVENTUALLY(w->按钮_开始更新->isEnabled(), 5000);
        ExpectReady(*w);
        // The connecting text never appears, since the task never starts.
        EXPECT_FALSE(watch.saw("正在连接服务器……")) << watch.all();
        w->destroyWindow();
    }
}

TEST_F(UpdateRoad, MenuOffersMinimiseAndExit) {
    app.latestVersion = "1.002";
    UpdateWindow* w = UpdateWindow::open(app);
    ASSERT_NE(w->menu(), nullptr);
    QStringList entries;
    for (QAction* a : w->menu()->actions()) entries << a->text();
    // The exit entry's text holds three spaces and must match exactly.
    EXPECT_EQ(entries, (QStringList{U("最小化"), U("退   出")}));
    EXPECT_EQ(w->menu()->title(), U("菜单"));
    w->minimiseFromMenu();
    TK_ASSERT_EVENTUALLY(w->isMinimized(), 10000);

    // The exit ends the process, so it runs in a forked child; code 0 must come from exitFromMenu,
    // since std::exit(3) would mean it returned.
    EXPECT_EXIT(
        {
            w->exitFromMenu();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(UpdateRoad, ClosingTheWindowCollapsesItAway) {
    app.latestVersion = "1.002";
    QPointer<UpdateWindow> w = UpdateWindow::open(app);
    const QRect before = w->geometry();
    // close() marks the window as being destroyed at once; the object is freed only by the
    // deferred delete that FlushDeletes delivers.
    w->close();
    EXPECT_TRUE(w->beingDestroyed());
    EXPECT_LT(w->height(), before.height()); // the will-be-destroyed animation has played
    FlushDeletes();
    EXPECT_FALSE(w);
}

} // namespace
