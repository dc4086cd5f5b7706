// The downloader against loopback servers that answer in every way the wire allows.
#include "support/download_events.h"
#include "net/downloader.h"
#include "support/loopback_http.h"

#include "text/encoding.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tk;
using namespace tk::test;

namespace {

// Each test gets its own temporary directory and one DownloadEvents recorder. task() wires every
// task's callback into that recorder, and the expect helpers read its events once waitForEnd has
// returned.
class Downloader : public ::testing::Test {
protected:
    // Every local path is built inside m_dir, so a directory that failed to be created would make
    // every later check meaningless.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // GBK path of a file in the test's own directory.
    std::string path(const char* name) const { return ToGbk(m_dir.filePath(QString::fromUtf8(name))); }
    // q reverses path(): path() encodes to GBK for the downloader, and q decodes back to QString
    // so Qt can check the file. A name like the Chinese one in the drop test must survive both
    // ways.
    static QString q(const std::string& gbk) { return FromGbk(gbk); }

    // Flags are always kDownloadFlag here; the refusal test shows that a task with flags 1 is
    // rejected. Events go to m_events, so a test that wraps the callback must still call this one
    // to keep the recorder in step.
    DownloadTask task(const std::string& url, const std::string& local, int segments, int speedLimit = 0) {
        DownloadTask t;
        t.flags = kDownloadFlag;
        t.sourceUrl = url;
        t.localPath = local;
        t.segments = segments;
        t.speedLimit = speedLimit;
        t.connectTimeoutMs = 5000;
        t.sendTimeoutMs = 5001;
        t.receiveTimeoutMs = 10000;
        t.callback = m_events.callback();
        return t;
    }

    // The file at the path is the body, nothing stands under the partial name, and the events say so.
    void expectComplete(const std::string& local, const std::string& body) {
        // The file must match byte for byte, so a part written at a wrong offset or a byte
        // duplicated across parts shows up here.
        EXPECT_EQ(ReadWholeFile(q(local)), body);
        // Whatever PartialFilePath names must be gone once the task has ended successfully.
        EXPECT_FALSE(QFile::exists(q(PartialFilePath(local))));
        // Exactly one length event, carrying the full size. For the empty-file case that value is
        // 0, and it is still sent.
        const auto lengths = m_events.ofType(kEventLengthKnown);
        ASSERT_EQ(lengths.size(), 1u);
        EXPECT_EQ(lengths[0].value, static_cast<int64_t>(body.size()));
        // reserved 1 marks success; expectFailedAndNothingLeft checks for 0. value must again be
        // the full byte count.
        const auto ends = m_events.ofType(kEventTaskEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].reserved, 1);
        EXPECT_EQ(ends[0].value, static_cast<int64_t>(body.size()));
        // The end event must come last, so no progress event may trail it.
        EXPECT_EQ(m_events.all().back().type, kEventTaskEnded) << "the end is the last event";
    }

    // A failed task still sends exactly one end event, and it must leave neither the target file
    // nor the partial file behind.
    void expectFailedAndNothingLeft(const std::string& local) {
        const auto ends = m_events.ofType(kEventTaskEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].reserved, 0);
        EXPECT_FALSE(QFile::exists(q(local)));
        EXPECT_FALSE(QFile::exists(q(PartialFilePath(local))));
    }

    // Only GETs are counted, so any HEAD probe the downloader sends does not affect the expected
    // per-part request counts.
    static int gets(const LoopbackHttpServer& server) {
        int n = 0;
        for (const auto& r : server.requests())
            n += r.method == "GET" ? 1 : 0;
        return n;
    }

    QTemporaryDir m_dir;
    DownloadEvents m_events;
};

TEST_F(Downloader, PartsReassembleToTheExactBytes) {
    struct Case {
        const char* name;
        size_t size;
        int segments;
        int64_t minSegment;
        int expectedGets;
    };
    // expectedGets shows how the part count is chosen. 50 bytes asked in 120 segments gives 50
    // one-byte parts. 300000 bytes with minSegment 65536 gives 4 parts, since a fifth would push
    // each part below 65536 (300000/5 = 60000). An empty file needs no GET at all.
    const Case cases[] = {
        {"seven uneven parts", 1000, 7, 1, 7},
        {"file smaller than the segment count", 50, 120, 1, 50},
        {"one byte, many segments", 1, 120, 1, 1},
        {"one-segment task", 100000, 1, 1, 1},
        {"120 parts through at most 8 connections", 120 * 1000 + 37, 120, 1, 120},
        {"small file stays in few parts", 300000, 120, 65536, 4},
        {"empty file", 0, 5, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        // The size doubles as the pattern seed, so each case serves different bytes.
        const std::string body = PatternBody(c.size, static_cast<unsigned>(c.size));
        LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body); });
        DownloaderOptions options;
        options.minSegmentBytes = c.minSegment;
        FileDownloader downloader(options);
        const std::string local = path(c.name);
        ASSERT_TRUE(downloader.addTask(task(server.url("/f.exe"), local, c.segments)));
        ASSERT_TRUE(m_events.waitForEnd());
        expectComplete(local, body);
        // doneLength must equal the size exactly, so bytes counted twice or left uncounted both
        // fail.
        EXPECT_EQ(downloader.doneLength(), static_cast<int64_t>(c.size));
        EXPECT_EQ(gets(server), c.expectedGets);
        // The server's count and the event recorder's count both cap open connections at 8, even
        // for 120 parts.
        EXPECT_LE(server.maxOpen(), 8);
        EXPECT_LE(m_events.maxOpen(), 8);
    }
}

TEST_F(Downloader, ServerWithoutPartsIsFetchedAsOneStream) {
    struct Case {
        const char* name;
        ServeOptions serve;
        int expectedGets;
    };
    ServeOptions noAdvert;
    noAdvert.advertiseRanges = false;
    ServeOptions ignoresRange; // says it takes ranges, answers 200 with everything
    ignoresRange.honourRange = false;
    ServeOptions unknownLength;
    unknownLength.advertiseRanges = false;
    unknownLength.chunked = true;
    ServeOptions noHead;
    noHead.headStatus = 405;
    // An expectedGets of -1 leaves the GET count and Range checks out for the server that ignores
    // ranges, because range requests may be sent before its 200 reveals it. Only the resulting
    // file is checked.
    const Case cases[] = {
        {"no Accept-Ranges", noAdvert, 1},
        {"200 to a Range request", ignoresRange, -1},
        {"unknown length", unknownLength, 1},
        {"HEAD refused", noHead, 1},
    };
    const std::string body = PatternBody(200000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        LoopbackHttpServer server(
            [&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body, c.serve); });
        DownloaderOptions options;
        options.minSegmentBytes = 1000;
        FileDownloader downloader(options);
        const std::string local = path(c.name);
        ASSERT_TRUE(downloader.addTask(task(server.url("/f.bin"), local, 10)));
        ASSERT_TRUE(m_events.waitForEnd());
        expectComplete(local, body);
        EXPECT_EQ(downloader.doneLength(), static_cast<int64_t>(body.size()));
        // For the other servers there must be one GET, and no request may carry a Range header.
        if (c.expectedGets > 0) {
            EXPECT_EQ(gets(server), c.expectedGets);
            for (const auto& r : server.requests())
                EXPECT_FALSE(r.hasRange);
        }
    }
}

// What is no answer to the request fails the download and leaves nothing: a stream with no length that runs
// past the bound (it would fill the disk), and a 2xx other than 200 or 206 to a range request.
TEST_F(Downloader, AnswersThatAreNoFileFailTheDownload) {
    const std::string body = PatternBody(200000, 5);
    ServeOptions endless;
    endless.advertiseRanges = false;
    endless.chunked = true;
    const struct {
        const char* name;
        int rangeStatus; // non-zero: a range request gets the whole body with this status
        ServeOptions serve;
    } cases[] = {
        {"no length, past the bound", 0, endless},
        {"203 to a range request", 203, {}},
        {"204 to a range request", 204, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
            // Only range requests get the odd status; a request without Range is served normally,
            // so the probe looks like a range-capable server.
            if (c.rangeStatus && r.hasRange) {
                // For 204 the answer declares Content-Length 0 and sends no body; 203 carries the
                // whole body.
                conn.send("HTTP/1.1 " + std::to_string(c.rangeStatus) + " Odd\r\nContent-Length: " +
                          std::to_string(c.rangeStatus == 204 ? 0 : body.size()) + "\r\nConnection: close\r\n\r\n" +
                          (c.rangeStatus == 204 ? std::string() : body));
                return;
            }
            ServeBody(r, conn, body, c.serve);
        });
        DownloaderOptions options;
        options.minSegmentBytes = 1000;
        options.retryDelayMs = 10;
        // The chunked body is 200000 bytes against a bound of 100000, so the stream must be cut
        // off and fail rather than be written in full.
        options.maxUnknownLength = 100000;
        FileDownloader downloader(options);
        const std::string local = path(c.name);
        ASSERT_TRUE(downloader.addTask(task(server.url("/f.bin"), local, 4)));
        ASSERT_TRUE(m_events.waitForEnd());
        expectFailedAndNothingLeft(local);
    }
}

TEST_F(Downloader, DroppedConnectionIsReportedAsFailureAndTheRecordWorksAgain) {
    const std::string body = PatternBody(100000, 3);
    std::atomic<bool> healthy{false};
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
        ServeOptions o;
        // Until healthy is set, every answer is cut at byte 50000, so every attempt of the first
        // task fails at the same point.
        if (!healthy) o.closeAt = 50000;
        ServeBody(r, conn, body, o);
    });
    DownloaderOptions options;
    options.retryDelayMs = 10;
    FileDownloader downloader(options);
    const std::string local = path("青禾淘客1.002.exe");
    const DownloadTask record = task(server.url("/f.exe"), local, 1);

    ASSERT_TRUE(downloader.addTask(record));
    ASSERT_TRUE(m_events.waitForEnd());
    EXPECT_EQ(m_events.count(kEventLengthKnown), 1) << "the length was announced before the drop";
    expectFailedAndNothingLeft(local);
    // One first attempt plus options.retries retries, each a GET.
    EXPECT_EQ(gets(server), 1 + options.retries);
    // Every retry resumed where the file stopped instead of starting over.
    const auto requests = server.requests();
    // The first two recorded requests are skipped. Every later one must ask for the range starting
    // at 50000, which is exactly where the server cut off.
    for (size_t i = 2; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].hasRange);
        EXPECT_EQ(requests[i].rangeFirst, 50000);
    }

    // The same record is added again once the server is healthy, and it must complete. A failure
    // therefore leaves nothing that blocks the same path and address.
    healthy = true;
    m_events.clear();
    ASSERT_TRUE(downloader.addTask(record));
    ASSERT_TRUE(m_events.waitForEnd());
    expectComplete(local, body);
}

TEST_F(Downloader, OneDropIsHealedByTheRetry) {
    struct Case {
        const char* name;
        bool ranges;
        int segments;
    };
    const Case cases[] = {{"resumed part", true, 4}, {"restarted stream", false, 4}};
    const std::string body = PatternBody(80000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_events.clear();
        // fetch_sub returns the old value, so only the first GET starting at 0 sees 1 > 0 and is
        // cut at 7000. Every later request is served in full.
        std::atomic<int> drops{1};
        LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
            ServeOptions o;
            // In the first case the server offers and honours ranges, so the cut part resumes. In
            // the second it does neither, so the retry restarts the whole stream.
            o.advertiseRanges = o.honourRange = c.ranges;
            if (r.method == "GET" && r.rangeFirst == 0 && drops.fetch_sub(1) > 0) o.closeAt = 7000;
            ServeBody(r, conn, body, o);
        });
        DownloaderOptions options;
        options.minSegmentBytes = 1;
        options.retryDelayMs = 10;
        FileDownloader downloader(options);
        const std::string local = path(c.name);
        ASSERT_TRUE(downloader.addTask(task(server.url("/f.exe"), local, c.segments)));
        ASSERT_TRUE(m_events.waitForEnd());
        expectComplete(local, body);
        // About 7000 bytes arrived before the cut. A doneLength equal to the body size shows they
        // were not counted again on the retry.
        EXPECT_EQ(downloader.doneLength(), static_cast<int64_t>(body.size())) << "no byte counted twice";
    }
}

TEST_F(Downloader, RefusedTaskSendsNoEvent) {
    struct Case {
        const char* name;
        std::string url;
        std::string local;
        int32_t flags;
    };
    const std::string local = path("refused.exe");
    // These cover an address with no scheme, a non-network scheme, a missing host, an empty target
    // and non-download flags; addTask must reject each one up front.
    const Case cases[] = {
        {"empty address", "", local, kDownloadFlag},
        {"not an address", "青禾淘客", local, kDownloadFlag},
        {"local file scheme", "file:///etc/passwd", local, kDownloadFlag},
        {"no host", "http://", local, kDownloadFlag},
        {"empty local path", "http://127.0.0.1:1/f.exe", "", kDownloadFlag},
        {"not a download", "http://127.0.0.1:1/f.exe", local, 1},
    };
    FileDownloader downloader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadTask t = task(c.url, c.local, 120);
        t.flags = c.flags;
        EXPECT_FALSE(downloader.addTask(t));
    }
    // A rejected task sends no event at all, not even an end event.
    EXPECT_TRUE(m_events.all().empty());
    EXPECT_EQ(downloader.doneLength(), 0);
    EXPECT_FALSE(QFile::exists(q(local)));

    // The refusals left the downloader able to take a task.
    const std::string body = PatternBody(3000);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body); });
    // The same downloader, after six refusals, accepts and completes a normal task.
    ASSERT_TRUE(downloader.addTask(task(server.url("/f.exe"), local, 3)));
    ASSERT_TRUE(m_events.waitForEnd());
    expectComplete(local, body);
}

// Binding to port 0 lets the kernel pick a free loopback port. getsockname reads which one it
// picked, and closing the socket leaves nothing listening there.
TEST_F(Downloader, ServerThatIsNotThereEndsWithoutALength) {
    // A port that nothing listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);

    FileDownloader downloader;
    const std::string local = path("absent.exe");
    ASSERT_TRUE(
        downloader.addTask(task("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/f.exe", local, 120)));
    ASSERT_TRUE(m_events.waitForEnd());
    // The connection is never made, so no length event is sent; the failure end event still is.
    EXPECT_EQ(m_events.count(kEventLengthKnown), 0);
    expectFailedAndNothingLeft(local);
}

// A 404 fails the task after a single GET: it is not retried as a dropped connection would be.
TEST_F(Downloader, MissingFileIsNotAskedForAgain) {
    LoopbackHttpServer server([&](const HttpRequest&, HttpConnection& conn) {
        conn.leaveGauge();
        conn.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    FileDownloader downloader;
    const std::string local = path("missing.exe");
    ASSERT_TRUE(downloader.addTask(task(server.url("/gone.exe"), local, 120)));
    ASSERT_TRUE(m_events.waitForEnd());
    expectFailedAndNothingLeft(local);
    EXPECT_EQ(gets(server), 1);
}

// The server sends 1000 bytes and then stalls. With a 300 ms receive timeout and retries = 1, the
// first attempt and one retry each time out, which makes exactly 2 GETs.
TEST_F(Downloader, SilentServerIsGivenUpAfterTheReceiveTimeout) {
    const std::string body = PatternBody(50000);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
        ServeOptions o;
        o.closeAt = 1000;
        o.stallAtClose = true;
        ServeBody(r, conn, body, o);
    });
    DownloaderOptions options;
    options.retries = 1;
    options.retryDelayMs = 10;
    FileDownloader downloader(options);
    const std::string local = path("silent.exe");
    DownloadTask t = task(server.url("/f.exe"), local, 1);
    t.receiveTimeoutMs = 300;
    ASSERT_TRUE(downloader.addTask(t));
    ASSERT_TRUE(m_events.waitForEnd());
    expectFailedAndNothingLeft(local);
    EXPECT_EQ(gets(server), 2);
    server.stop();
}

// The old file of 500000 bytes is far longer than the new body of 1234, so a file written in place
// without truncation would keep a tail of 'x' bytes and fail expectComplete.
TEST_F(Downloader, ExistingFileAtThePathIsReplaced) {
    const std::string local = path("old.exe");
    {
        QFile old(q(local));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500000, 'x'));
    }
    const std::string body = PatternBody(1234);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body); });
    FileDownloader downloader;
    ASSERT_TRUE(downloader.addTask(task(server.url("/f.exe"), local, 120)));
    ASSERT_TRUE(m_events.waitForEnd());
    expectComplete(local, body);
}

TEST_F(Downloader, SpeedLimitHoldsTheWholeTaskBack) {
    // Four parts share 100 000 bytes per second: 200 000 bytes cannot arrive in much less than two seconds.
    // Only the lower bound is checked, at half the ideal time, so a slow machine cannot fail it.
    const std::string body = PatternBody(200000, 11);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body); });
    DownloaderOptions options;
    options.minSegmentBytes = 1;
    FileDownloader downloader(options);
    const std::string local = path("slow.exe");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(downloader.addTask(task(server.url("/f.exe"), local, 4, 100000)));
    ASSERT_TRUE(m_events.waitForEnd());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectComplete(local, body);
    const double bytesPerSecond = static_cast<double>(body.size()) / seconds;
    // The check asks for a rate under 200000 bytes per second, so the download must take more than
    // one second. At exactly 1.0 s the rate would equal 200000 and fail.
    EXPECT_LT(bytesPerSecond, 2 * 100000.0) << seconds << " s";
}

// The server sends 1000-byte pieces 20 ms apart, so 400000 bytes take several seconds and
// destruction lands mid-transfer.
TEST_F(Downloader, StopWhileDownloadingEndsQuietly) {
    const std::string body = PatternBody(400000);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
        ServeOptions o;
        o.piece = 1000;
        o.pieceDelayMs = 20;
        ServeBody(r, conn, body, o);
    });
    DownloaderOptions options;
    options.minSegmentBytes = 1;
    auto downloader = CreateDownloader(options);
    const std::string local = path("stopped.exe");
    ASSERT_TRUE(AddTask(*downloader, task(server.url("/f.exe"), local, 4)));
    // While the first task runs, a second AddTask is refused.
    EXPECT_FALSE(AddTask(*downloader, task(server.url("/f.exe"), local, 4))) << "one task at a time";
    // The loop waits at most 6000 × 5 ms, about 30 s, for the first counted bytes, so the stop is
    // known to happen after data has arrived.
    for (int i = 0; i < 6000 && DoneLength(*downloader) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(DoneLength(*downloader), 0);
    DestroyDownloader(downloader);
    // DestroyDownloader takes the handle and sets it to null.
    EXPECT_EQ(downloader, nullptr);
    // Stopping sends no end event and removes both the target and the partial file.
    EXPECT_EQ(m_events.count(kEventTaskEnded), 0);
    EXPECT_FALSE(QFile::exists(q(local)));
    EXPECT_FALSE(QFile::exists(q(PartialFilePath(local))));
}

TEST_F(Downloader, NextTaskCanBeHandedInFromTheEndEvent) {
    const std::string body = PatternBody(5000);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) { ServeBody(r, conn, body); });
    FileDownloader downloader;
    const std::string local = path("again.exe");
    std::atomic<int> ends{0};
    std::atomic<bool> secondAccepted{false};
    DownloadTask t = task(server.url("/f.exe"), local, 2);
    DownloadCallback record = t.callback;
    // The wrapper records the event first, then re-adds the same task from inside the end
    // callback. fetch_add returns 0 only on the first end, so exactly one extra task is added and
    // the test ends after two.
    t.callback = [&](int type, int connection, int64_t value, int64_t reserved, const DownloadTask& self) {
        record(type, connection, value, reserved, self);
        if (type == kEventTaskEnded && ends.fetch_add(1) == 0) secondAccepted = downloader.addTask(self);
        return 0;
    };
    ASSERT_TRUE(downloader.addTask(t));
    // Waiting for two end events shows that the task added from inside the callback ran to
    // completion.
    ASSERT_TRUE(m_events.waitForEnd(2));
    EXPECT_TRUE(secondAccepted);
    EXPECT_EQ(ReadWholeFile(q(local)), body);
}

} // namespace

namespace {

TEST_F(Downloader, RedirectIsFollowedButNeverToALocalFile) {
    const std::string body = PatternBody(30000, 21);
    LoopbackHttpServer server([&](const HttpRequest& r, HttpConnection& conn) {
        auto redirect = [&](const std::string& to) {
            conn.leaveGauge();
            conn.send("HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        };
        // /old.exe redirects with a relative Location to /f.exe; /evil.exe redirects to a file:
        // address.
        if (r.target == "/old.exe")
            redirect("/f.exe");
        else if (r.target == "/evil.exe")
            redirect("file:///etc/passwd");
        else
            ServeBody(r, conn, body);
    });
    DownloaderOptions options;
    options.minSegmentBytes = 1;
    FileDownloader downloader(options);

    const std::string local = path("moved.exe");
    ASSERT_TRUE(downloader.addTask(task(server.url("/old.exe"), local, 3)));
    ASSERT_TRUE(m_events.waitForEnd());
    expectComplete(local, body);
    int direct = 0;
    for (const auto& r : server.requests())
        direct += (r.method == "GET" && r.target == "/f.exe") ? 1 : 0;
    // Three segments lead to three GETs of /f.exe. The parts use the address the redirect led to
    // instead of going through /old.exe each time.
    EXPECT_EQ(direct, 3) << "the parts go straight to where the address led";

    m_events.clear();
    const std::string evil = path("evil.exe");
    // addTask accepts the http address; only the file: redirect must make the task fail, leaving
    // nothing.
    ASSERT_TRUE(downloader.addTask(task(server.url("/evil.exe"), evil, 3)));
    ASSERT_TRUE(m_events.waitForEnd());
    expectFailedAndNothingLeft(evil);
}

} // namespace

// Each case feeds its lines into a fresh DownloadAnswerHeaders. Header names match in any case and
// with extra spaces. Accept-Ranges is true only for bytes, and a start is taken only from a bytes
// Content-Range with a number. 999999999999999999 fits in int64_t and is kept.
TEST(DownloadAnswer, HeaderLines) {
    struct Case { std::vector<std::string> lines; bool ranges; int64_t start; };
    const Case cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "Accept-Ranges: bytes\r\n"}, true, -1},
        {{"accept-ranges:  Bytes \r\n"}, true, -1},
        {{"Accept-Ranges: none\r\n"}, false, -1},
        {{"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 65536-131071/200000\r\n"}, false, 65536},
        {{"Content-Range: bytes */200000\r\n"}, false, -1},
        {{"Content-Range: items 1-2/3\r\n"}, false, -1},
        // An offset no file has is no start at all, rather than a number that overflowed.
        {{"Content-Range: bytes 99999999999999999999999-1/2\r\n"}, false, -1},
        {{"Content-Range: bytes 999999999999999999-1/2\r\n"}, false, 999999999999999999},
        // A redirect's next answer starts afresh.
        {{"Accept-Ranges: bytes\r\n", "Content-Range: bytes 5-9/10\r\n", "HTTP/1.1 200 OK\r\n"}, false, -1},
    };
    for (const Case& c : cases) {
        DownloadAnswerHeaders h;
        for (const std::string& line : c.lines) ReadDownloadHeaderLine(line, h);
        // The last line labels a failing case, since it is the line that decides the final state.
        EXPECT_EQ(h.acceptRanges, c.ranges) << c.lines.back();
        EXPECT_EQ(h.contentRangeStart, c.start) << c.lines.back();
    }
}

// A size of 0 plans no parts. A size of -1 gives one open part whose last is -1. Without ranges,
// or when splitting 1000 bytes would make parts under 600, there is one part. With INT64_MAX, the
// parts must join end to end and the last one must end at INT64_MAX - 1, with no overflow.
TEST(DownloadAnswer, PartsCoverTheFile) {
    EXPECT_TRUE(PlanDownloadParts(0, true, 4, 1).empty());
    auto unknown = PlanDownloadParts(-1, true, 4, 1);
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].last, -1);
    EXPECT_EQ(PlanDownloadParts(1000, false, 4, 1).size(), 1u);
    EXPECT_EQ(PlanDownloadParts(1000, true, 4, 600).size(), 1u); // small files go as one part
    auto parts = PlanDownloadParts(INT64_MAX, true, 3, 1);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].first, parts[0].last + 1);
    EXPECT_EQ(parts[2].last, INT64_MAX - 1);
}
