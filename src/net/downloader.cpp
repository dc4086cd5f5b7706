/*
 * Downloads one file at a time on a worker thread, into a ".part" file beside the target that is
 * renamed over it only when every byte has arrived. FileDownloader hands a task to the worker
 * through the Shared state, and the worker builds a TaskRun for it. The run first sends a
 * body-less probe for the length, redirects and range support, then splits the file into parts run
 * as parallel transfers on one curl multi handle. Failed parts are queued again after a delay, and
 * a server that ignores Range makes the run start over as one whole-file transfer.
 */
#include "net/downloader.h"

#include "net/curl_engine.h"
#include "net/http_fetch.h"
#include "net/net_log.h"
#include "text/encoding.h"
#include "text/gbk_text.h"

#include <QFile>
#include <QString>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace tk {

using Clock = std::chrono::steady_clock;

// Holds the state that FileDownloader and its worker both use. The worker keeps its own
// shared_ptr, so the state outlives a downloader whose stop gave up waiting. mutex guards pending,
// busy, finished, stopWaitMs and multi.
struct FileDownloader::Shared {
    DownloaderOptions options;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedCv;
    // Holds at most one task that was handed in but not yet taken; the worker moves it out.
    std::optional<DownloadTask> pending;
    bool busy = false;     // a task was accepted and has not yet ended
    bool finished = false; // the worker has left its loop
    // Copied from each accepted task; it sets how long stop waits for the worker before detaching
    // it.
    int32_t stopWaitMs = 1000;
    CURLM* multi = nullptr; // the worker's, while it lives; only for curl_multi_wakeup
    std::atomic<bool> stopping{false};
    // Counts the bytes of the current task written to the partial file. addTask and the whole-file
    // restart reset it, and it is lowered when a part must start again from zero.
    std::atomic<int64_t> done{0};
};

namespace {

// Gives the lowercased scheme only when the URL parses and has a non-empty host, and an empty
// string otherwise, so a URL without a host is never taken as downloadable.
std::string lowerScheme(std::string_view url) {
    CURLU* u = curl_url();
    std::string scheme;
    if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        char* s = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
            scheme = AsciiLower(s);
        curl_free(s);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return scheme;
}

// Removes leading blanks, and trailing blanks and line ends, since header lines arrive with their
// CR LF.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Permanent answers: asking again will not change them.
bool permanentHttpError(long code) {
    // 408 (timeout) and 429 (too many requests) are let through like 5xx answers, so they are
    // retried. A 404 fails the task at once, while a 503 is tried again up to the retry count.
    return code >= 400 && code < 500 && code != 408 && code != 429;
}

// One byte range of the file; the next byte to write sits at start + got. With start 100, end 199
// and got 100, the part is complete.
struct Segment {
    int64_t start = 0;
    int64_t end = -1; // inclusive; -1 while the length is unknown
    int64_t got = 0;
    int attempts = 0;
    // Set by finish. A part of unknown length never passes complete(), so it is done when its
    // transfer ends without error.
    bool done = false;
    int64_t length() const { return end - start + 1; }
    bool complete() const { return end >= 0 && got == length(); }
};

class TaskRun;

// Holds one easy handle's state. Its address goes to libcurl as the private pointer and as the
// header and write data, so it lives in a unique_ptr that does not move while the handle runs.
struct Transfer {
    TaskRun* run = nullptr;
    CURL* easy = nullptr;
    int segment = -1; // -1: the length probe
    bool rangeRequested = false;
    bool checked = false;  // first body bytes seen
    bool answered = false; // any header seen
    DownloadAnswerHeaders headers;
    bool writeFailed = false;
    bool mismatch = false; // the server answered something other than what was asked
    bool paused = false;   // waiting for the speed limit's budget
    Clock::time_point lastActivity = Clock::now();
    char error[CURL_ERROR_SIZE] = {};
};

class TaskRun {
public:
    // m_task refers to the task in workerMain, which outlives the run. The partial path is built
    // from the GBK local path before it is converted.
    TaskRun(FileDownloader::Shared& shared, CURLM* multi, const DownloadTask& task)
        : m_shared(shared), m_multi(multi), m_task(task), m_opt(shared.options), m_url(task.sourceUrl) {
        std::string scheme = lowerScheme(m_url);
        m_http = scheme == "http" || scheme == "https";
        m_target = FromGbk(task.localPath);
        m_file.setFileName(FromGbk(PartialFilePath(task.localPath)));
    }

    // Runs the task to its end; returns whether the complete file now stands at the local path.
    bool execute() {
        // Without a usable probe no part is planned, and the partial file is removed.
        if (!probe()) return finishFailed();
        // Truncate makes each run start from an empty partial file, into which the parts write at
        // their own offsets.
        if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) return finishFailed();
        // Plans several parts only when the probe found ranges usable; otherwise one transfer
        // fetches everything.
        plan(m_rangesOk ? m_task.segments : 1);
        drive();
        if (m_fallback && !m_fatal && !stopped()) {
            // The server ignored Range after all: fetch it whole, from the start.
            m_fallback = false;
            m_rangesOk = false;
            // Bytes already counted belong to the abandoned parts, so the counter starts again
            // from zero.
            m_shared.done = 0;
            m_file.resize(0);
            plan(1);
            drive();
        }
        if (m_fatal || stopped() || m_fallback) return finishFailed();
        for (const Segment& seg : m_segs)
            if (!seg.done) return finishFailed();
        // A stream of unknown length has a single part, and what it received is the length.
        if (m_length < 0) {
            m_length = m_segs.front().got;
            announce();
        }
        m_file.resize(m_length); // a restarted stream of unknown length may leave old bytes past its end
        // Both the file size and the byte counter must equal the length, so a part counted twice
        // or a lost part fails the task.
        if (m_file.size() != m_length || m_shared.done.load() != m_length) return finishFailed();
        m_file.close();
        // QFile::rename refuses an existing destination, so the old target is removed first.
        if (QFile::exists(m_target) && !QFile::remove(m_target)) return finishFailed();
        if (!m_file.rename(m_target)) return finishFailed();
        return true;
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        // Any header marks the transfer as answered, which shortens its silence limit in
        // expireSilent.
        t->answered = true;
        t->lastActivity = Clock::now();
        // Header lines of every answer along a redirect chain pass through here. The parser resets
        // at each status line, so the last answer's values remain.
        ReadDownloadHeaderLine(std::string_view(buffer, n), t->headers);
        return n;
    }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        return t->run->write(*t, data, size * count);
    }

private:
    bool stopped() const { return m_shared.stopping.load(); }

    void event(int type, int connection, int64_t value, int64_t reserved = 0) {
        if (m_task.callback && !stopped()) m_task.callback(type, connection, value, reserved, m_task);
    }

    void announce() {
        if (m_announced) return;
        m_announced = true;
        event(kEventLengthKnown, 0, m_length);
    }

    bool finishFailed() {
        if (m_file.isOpen()) m_file.close();
        m_file.remove();
        return false;
    }

    // HEAD: the length, whether parts may be asked for, and where redirects lead.
    bool probe() {
        auto t = newTransfer(-1);
        // No body is asked for: for HTTP this is a HEAD request, run through the same drive loop
        // as the parts.
        curl_easy_setopt(t->easy, CURLOPT_NOBODY, 1L);
        m_active.push_back(std::move(t));
        curl_multi_add_handle(m_multi, m_active.back()->easy);
        event(kEventConnectionStarted, 0, 0);
        drive();
        // A stop during the probe counts as a failure.
        return m_probeOk && !stopped();
    }

    void probeDone(Transfer& t, CURLcode code) {
        long http = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &http);
        // A failure other than an HTTP error answer, such as a refused connection, leaves
        // m_probeOk false, so the task fails.
        if (code == CURLE_OK) {
            curl_off_t length = -1;
            // The content length stays -1 when the answer gave none.
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            char* effective = nullptr;
            curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
            // Later transfers go straight to where the redirects led.
            if (effective) m_url = effective;
            m_length = length >= 0 ? length : -1;
            // An FTP source is taken to allow resuming by offset; HTTP also needs Accept-Ranges:
            // bytes.
            m_rangesOk = m_length >= 0 && (m_http ? t.headers.acceptRanges : true);
            m_probeOk = true;
            if (m_length >= 0) announce();
        } else if (code == CURLE_HTTP_RETURNED_ERROR && m_http) {
            // Some servers refuse HEAD; the first answer to a GET will tell.
            m_probeOk = true;
        }
    }

    void plan(int wanted) {
        m_segs.clear();
        m_queue.clear();
        // An empty file needs no transfer: it gets one part already done, and execute renames the
        // empty partial file.
        if (m_length == 0) {
            m_segs.push_back(Segment{0, -1, 0, 0, true});
            return;
        }
        // Every part is queued to start at once.
        for (const DownloadPart& part : PlanDownloadParts(m_length, m_rangesOk, wanted, m_opt.minSegmentBytes)) {
            Segment seg;
            seg.start = part.first;
            seg.end = part.last;
            m_queue.push_back({static_cast<int>(m_segs.size()), Clock::now()});
            m_segs.push_back(seg);
        }
    }

    std::unique_ptr<Transfer> newTransfer(int segment) {
        auto t = std::make_unique<Transfer>();
        t->run = this;
        t->segment = segment;
        CURL* e = net::NewEasy(net::kDownloadProfile);
        t->easy = e;
        curl_easy_setopt(e, CURLOPT_URL, m_url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        // Each transfer follows at most 5 redirects on its own.
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        // An HTTP answer of 400 or above becomes CURLE_HTTP_RETURNED_ERROR, which probeDone and
        // finish check.
        curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
        // A timeout of 0 or less becomes 1 ms.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, m_task.connectTimeoutMs)));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TaskRun::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TaskRun::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        // Credentials and the transfer mode apply only to FTP.
        if (!m_http) {
            curl_easy_setopt(e, CURLOPT_USERNAME, m_task.ftpUser.c_str());
            curl_easy_setopt(e, CURLOPT_PASSWORD, m_task.ftpPassword.c_str());
            curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, ftpTextMode() ? 1L : 0L);
        }
        return t;
    }

    bool ftpTextMode() const {
        // Mode 1 is binary, mode 3 picks by the file ending, and any other value is text.
        if (m_task.ftpTransferMode == 1) return false;
        if (m_task.ftpTransferMode != 3) return true;
        std::string path = AsciiLower(m_task.sourceUrl);
        path = path.substr(0, path.find_first_of("?#"));
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
        const std::string ending = path.substr(dot);
        for (const std::string& e : SplitText(AsciiLower(m_task.binaryEndings), "|"))
            if (e == ending) return false;
        return true;
    }

    void startSegment(int index) {
        Segment& seg = m_segs[static_cast<size_t>(index)];
        auto t = newTransfer(index);
        // A part that is tried again resumes where it stopped.
        const int64_t from = seg.start + seg.got;
        // The first transfer of a single whole-file part sends no Range header.
        const bool whole = from == 0 && (seg.end < 0 || seg.end == m_length - 1);
        if (!whole) {
            // A part 0–499 that already got 200 bytes asks for "200-499"; an open part that got
            // 300 bytes asks for "300-".
            std::string range = std::to_string(from) + "-" + (seg.end >= 0 ? std::to_string(seg.end) : "");
            curl_easy_setopt(t->easy, CURLOPT_RANGE, range.c_str()); // copied by libcurl
            t->rangeRequested = true;
        }
        // The receive block size is set only when no speed limit applies, and it is held between
        // 1024 bytes and libcurl's largest read buffer.
        if (m_task.speedLimit <= 0)
            curl_easy_setopt(t->easy, CURLOPT_BUFFERSIZE,
                             static_cast<long>(std::clamp(m_task.receiveBlockSize, 1024, CURL_MAX_READ_SIZE)));
        m_active.push_back(std::move(t));
        curl_multi_add_handle(m_multi, m_active.back()->easy);
        // Connection numbers are the part index + 1; number 0 is the probe.
        event(kEventConnectionStarted, index + 1, from);
    }

    size_t write(Transfer& t, const char* data, size_t n) {
        t.lastActivity = Clock::now();
        // Probe bytes are never written to the file.
        if (t.segment < 0) return n;
        if (limited()) {
            refill();
            // A connection pauses only when the budget is at or below zero. An accepted chunk is
            // charged in full and may drive the budget negative, and refill must pay that back
            // first.
            if (m_tokens <= 0) {
                t.paused = true; // libcurl hands the same bytes in again after the resume
                return CURL_WRITEFUNC_PAUSE;
            }
            m_tokens -= static_cast<double>(n);
        }
        Segment& seg = m_segs[static_cast<size_t>(t.segment)];
        if (!t.checked) {
            t.checked = true;
            // The answer's status is checked once, at the first body bytes, when all its headers
            // have arrived.
            if (m_http && !firstAnswerOk(t, seg)) return 0;
        }
        const int64_t at = seg.start + seg.got;
        size_t take = n;
        // Only bytes up to the part's end are kept: with end 499, writing at 480 and 50 bytes
        // arriving, take is 20.
        if (seg.end >= 0) take = static_cast<size_t>(std::clamp<int64_t>(seg.end + 1 - at, 0, static_cast<int64_t>(n)));
        else if (at + static_cast<int64_t>(n) > m_opt.maxUnknownLength) {
            // A stream without an end would fill the disk.
            qCWarning(lcNet).noquote() << "download of" << net::LoggableAddress(m_url) << "given up: no length announced"
                                       << "and more than" << m_opt.maxUnknownLength << "bytes sent";
            // A mismatch makes finish fail the task instead of retrying the part.
            t.mismatch = true;
            return 0;
        }
        if (take > 0) {
            // Parts share one file, so each write seeks to its offset first; a short write fails
            // the task.
            if (!m_file.seek(at) || m_file.write(data, static_cast<qint64>(take)) != static_cast<qint64>(take)) {
                t.writeFailed = true;
                return 0;
            }
            seg.got += static_cast<int64_t>(take);
            m_shared.done += static_cast<int64_t>(take);
        }
        return take == n ? n : 0; // bytes past the part: it is complete, this connection ends
    }

    // The speed limit is one budget for the whole task: every connection draws on it, and a connection that
    // finds it empty pauses (and so stops reading its socket) until it has filled again. Per-connection
    // limits alone let every part arrive in one burst when the parts are small.
    bool limited() const { return m_task.speedLimit > 0; }
    // Sets the largest burst to an eighth of a second's worth, and at least 16 KiB: a limit of
    // 1,000,000 bytes per second allows 125,000.
    double capacity() const { return std::max(16384.0, m_task.speedLimit / 8.0); }
    void refill() {
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - m_tokenTime).count();
        m_tokenTime = now;
        // Elapsed time times the limit is added to the budget, up to capacity.
        m_tokens = std::min(capacity(), m_tokens + seconds * m_task.speedLimit);
    }
    // Resumes paused connections when the budget allows; answers how long to wait before looking again.
    int resumePaused() {
        // Without a limit nothing is ever paused, and the drive loop waits at most 100 ms.
        if (!limited()) return 100;
        refill();
        bool anyPaused = false;
        for (auto& t : m_active) {
            if (!t->paused) continue;
            if (m_tokens > 0) {
                t->paused = false;
                t->lastActivity = Clock::now();
                // Resuming makes libcurl hand the refused chunk to write again.
                curl_easy_pause(t->easy, CURLPAUSE_CONT);
            }
            anyPaused = anyPaused || t->paused;
        }
        if (!anyPaused) return 100;
        // A deficit of 50,000 bytes at 1,000,000 bytes per second gives a 50 ms wait; the wait
        // stays between 1 and 100 ms.
        const double ms = m_tokens > 0 ? 1.0 : -m_tokens * 1000.0 / m_task.speedLimit;
        return static_cast<int>(std::clamp(ms, 1.0, 100.0));
    }

    bool firstAnswerOk(Transfer& t, Segment& seg) {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        const bool onlyPart = m_segs.size() == 1;
        if (t.rangeRequested) {
            if (code == 206) {
                // A 206 must start exactly where this part resumes; otherwise its bytes would land
                // at the wrong offset, and the task fails.
                if (t.headers.contentRangeStart != seg.start + seg.got) {
                    t.mismatch = true;
                    return false;
                }
                return true;
            }
            if (code != 200) {
                // Only 206 (the part) or 200 (the whole file) answers a range request; another 2xx is no answer.
                qCWarning(lcNet).noquote() << "download of" << net::LoggableAddress(m_url) << "answered a range with"
                                           << code;
                t.mismatch = true;
                return false;
            }
            // A 200 to one of several parts means the server ignored Range, so drive stops and
            // execute fetches the file whole.
            if (!onlyPart) {
                m_fallback = true;
                return false;
            }
            // A resumed whole-file stream that got the whole file again: start over.
            m_shared.done -= seg.got;
            seg.got = 0;
        }
        // For the only part, a whole-file answer's Content-Length is checked against the probe's.
        if (onlyPart && code == 200) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length >= 0 && m_length >= 0 && length != m_length) {
                t.mismatch = true; // the file changed since its length was announced
                return false;
            }
            // If the probe found no length, it is learnt here, which gives the part its end.
            if (length >= 0 && m_length < 0) {
                m_length = length;
                seg.end = length - 1;
                announce();
            }
            // With ranges now known to work, a retry of this part resumes by offset instead of
            // starting over.
            if (length >= 0 && t.headers.acceptRanges) m_rangesOk = true;
        }
        return true;
    }

    void finish(Transfer& t, CURLcode code) {
        // Takes the handle out of the multi; removeTransfer frees it afterwards.
        curl_multi_remove_handle(m_multi, t.easy);
        if (code != CURLE_OK && !stopped())
            qCInfo(lcNet).noquote() << "download transfer" << t.segment + 1 << "of" << net::LoggableAddress(m_url)
                                    << "ended:" << curl_easy_strerror(code) << (t.error[0] ? t.error : "");
        event(kEventConnectionEnded, t.segment + 1, code);
        if (t.segment < 0) {
            probeDone(t, code);
            return;
        }
        Segment& seg = m_segs[static_cast<size_t>(t.segment)];
        // During the whole-file restart all parts are thrown away, so their results no longer
        // matter.
        if (m_fallback) return;
        if (t.writeFailed || t.mismatch) {
            m_fatal = true;
            return;
        }
        // A complete part counts as done even when its transfer ended with the write error caused
        // by refusing bytes past its end.
        if (seg.complete() || (seg.end < 0 && code == CURLE_OK)) {
            seg.done = true;
            return;
        }
        long http = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &http);
        // A permanent HTTP error fails the task at once. With retries 3 a part gets its first try
        // and three more, while retries 0 fails the task on the first error.
        if ((code == CURLE_HTTP_RETURNED_ERROR && permanentHttpError(http)) || seg.attempts >= m_opt.retries) {
            m_fatal = true;
            return;
        }
        ++seg.attempts;
        // Without ranges a part cannot resume, so its bytes are taken back from the counter and
        // written again from zero.
        if (!m_rangesOk) {
            m_shared.done -= seg.got;
            seg.got = 0;
        }
        // The part waits retryDelayMs before the drive loop starts it again.
        m_queue.push_back({t.segment, Clock::now() + std::chrono::milliseconds(m_opt.retryDelayMs)});
    }

    void removeTransfer(Transfer* t) {
        // Runs after finish has taken the handle out of the multi; the erase then frees the
        // Transfer.
        curl_easy_cleanup(t->easy);
        m_active.erase(std::find_if(m_active.begin(), m_active.end(), [t](auto& p) { return p.get() == t; }));
    }

    // Drops the transfers left over from a stop, failure or restart together with their queue, so
    // the next drive starts empty.
    void abortAll() {
        for (auto& t : m_active) {
            curl_multi_remove_handle(m_multi, t->easy);
            curl_easy_cleanup(t->easy);
        }
        m_active.clear();
        m_queue.clear();
    }

    // Runs the transfers until none is left, the task failed, it must start over, or the downloader stops.
    void drive() {
        while (!m_active.empty() || !m_queue.empty()) {
            if (stopped() || m_fatal || m_fallback) break;
            const auto now = Clock::now();
            auto waitUntil = now + std::chrono::milliseconds(100);
            // Starts the parts whose time has come, up to maxConnections at once; parts not yet
            // due bring the wake-up time forward.
            for (auto it = m_queue.begin(); it != m_queue.end() && m_active.size() < size_t(m_opt.maxConnections);) {
                if (it->second <= now) {
                    const int index = it->first;
                    // erase returns the next element, so the walk over the deque goes on.
                    it = m_queue.erase(it);
                    startSegment(index);
                } else {
                    waitUntil = std::min(waitUntil, it->second);
                    ++it;
                }
            }
            const int resumeMs = resumePaused();
            waitUntil = std::min(waitUntil, Clock::now() + std::chrono::milliseconds(resumeMs));
            int running = 0;
            // Advances every transfer that can proceed; transfers that ended are collected below.
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                // The private pointer set in newTransfer gives the Transfer back.
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
                const CURLcode code = msg->data.result;
                // finish runs before removeTransfer, since finish reads the transfer and
                // removeTransfer frees it.
                finish(*t, code);
                removeTransfer(t);
            }
            if (m_fatal || m_fallback || stopped() || (m_active.empty() && m_queue.empty())) break;
            expireSilent();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil - Clock::now()).count();
            // Sleeps until socket activity, a curl_multi_wakeup from addTask or stop, or the wait
            // computed above, and never longer than 100 ms.
            curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(std::clamp<int64_t>(ms, 0, 100)), nullptr);
        }
        abortAll();
    }

    // A connection that stays silent longer than the timeouts allow is ended and its part tried again.
    void expireSilent() {
        const auto now = Clock::now();
        std::vector<Transfer*> silent;
        for (auto& t : m_active) {
            if (t->paused) continue; // held back by the speed limit, not silent
            const int64_t limit =
                t->answered ? int64_t(m_task.receiveTimeoutMs)
                            : int64_t(m_task.connectTimeoutMs) + m_task.sendTimeoutMs + m_task.receiveTimeoutMs;
            // Before any answer the silence may last the connect, send and receive timeouts
            // together, and after it the receive timeout alone. Timeouts of 5000, 3000 and 10000
            // ms give 18000 ms before the answer and 10000 ms after.
            if (now - t->lastActivity > std::chrono::milliseconds(std::max<int64_t>(1, limit)))
                silent.push_back(t.get());
        }
        // Silent transfers are collected first, since finish and removeTransfer change m_active.
        for (Transfer* t : silent) {
            // A timed-out part is retried like any other failed transfer.
            finish(*t, CURLE_OPERATION_TIMEDOUT);
            removeTransfer(t);
        }
    }

    FileDownloader::Shared& m_shared;
    CURLM* m_multi;
    // Refers to the worker's task, which stays valid for the whole run.
    const DownloadTask& m_task;
    DownloaderOptions m_opt;
    // Becomes the effective URL after the probe.
    std::string m_url;
    bool m_http = false;
    QString m_target;
    QFile m_file;
    bool m_probeOk = false;
    bool m_rangesOk = false;
    bool m_announced = false;
    bool m_fatal = false;
    bool m_fallback = false;
    int64_t m_length = -1;
    // The run starts with the smallest full budget.
    double m_tokens = 16384;
    Clock::time_point m_tokenTime = Clock::now();
    std::vector<Segment> m_segs;
    std::deque<std::pair<int, Clock::time_point>> m_queue; // parts waiting for a connection, and from when
    // Each Transfer sits in a unique_ptr, so its address stays fixed while libcurl holds it.
    std::vector<std::unique_ptr<Transfer>> m_active;
};

void workerMain(std::shared_ptr<FileDownloader::Shared> s) {
    // One multi handle serves every task of this worker.
    CURLM* multi = curl_multi_init();
    {
        std::lock_guard lock(s->mutex);
        // Published under the lock so that addTask and stop can wake the poll.
        s->multi = multi;
    }
    for (;;) {
        DownloadTask task;
        {
            std::unique_lock lock(s->mutex);
            // Sleeps until a task is handed in or stop is called.
            s->wake.wait(lock, [&] { return s->stopping.load() || s->pending.has_value(); });
            if (s->stopping) break;
            task = std::move(*s->pending);
            s->pending.reset();
        }
        bool complete = false;
        {
            // Scoped so the run closes its file and frees its handles before the task's last
            // event.
            TaskRun run(*s, multi, task);
            complete = run.execute();
        }
        {
            // Idle before the last event, so that its handler may already hand in the next task.
            std::lock_guard lock(s->mutex);
            s->busy = false;
        }
        // The value is the byte counter, and reserved is 1 when the file is complete.
        if (task.callback && !s->stopping) task.callback(kEventTaskEnded, 0, s->done.load(), complete ? 1 : 0, task);
    }
    {
        std::lock_guard lock(s->mutex);
        // Cleared under the lock before cleanup, so no wakeup reaches a freed handle.
        s->multi = nullptr;
        s->pending.reset();
    }
    curl_multi_cleanup(multi);
    {
        std::lock_guard lock(s->mutex);
        // stop waits for this flag before joining the thread.
        s->finished = true;
    }
    s->finishedCv.notify_all();
}

} // namespace

void ReadDownloadHeaderLine(std::string_view line, DownloadAnswerHeaders& h) {
    if (StartsWithNoCase(line, "http/")) {
        // Each answer of a redirect chain brings its own headers.
        h = DownloadAnswerHeaders{};
    } else if (StartsWithNoCase(line, "accept-ranges:")) {
        // Both header names are 14 characters long, so substr(14) is the value; Accept-Ranges
        // counts only when its value contains "bytes".
        h.acceptRanges = ContainsText(AsciiLower(trim(line.substr(14))), "bytes");
    } else if (StartsWithNoCase(line, "content-range:")) {
        std::string_view v = trim(line.substr(14));
        if (!StartsWithNoCase(v, "bytes")) return;
        v = trim(v.substr(5));
        size_t i = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
        // More digits than any file's offset has is no start we could ever have asked for.
        if (i == 0 || i > 18 || i >= v.size() || v[i] != '-') return;
        int64_t first = 0;
        for (size_t k = 0; k < i; ++k) first = first * 10 + (v[k] - '0');
        h.contentRangeStart = first;
    }
}

std::vector<DownloadPart> PlanDownloadParts(int64_t length, bool rangesOk, int wanted, int64_t minSegmentBytes) {
    std::vector<DownloadPart> parts;
    // An empty file gets no part, and an unknown length gets one open part {0, -1}.
    if (length == 0) return parts;
    if (length < 0) {
        parts.push_back(DownloadPart{0, -1});
        return parts;
    }
    int count = 1;
    if (rangesOk) {
        // The count is the smallest of wanted, length / minSegmentBytes and length, never below 1,
        // and above 1 only when ranges work.
        int64_t bySize = std::max<int64_t>(1, length / std::max<int64_t>(1, minSegmentBytes));
        count = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>(bySize, length), 1, std::max(1, wanted)));
    }
    const int64_t part = length / count;
    for (int i = 0; i < count; ++i) {
        const int64_t first = part * i;
        // Parts are equal and the last takes the remainder: 1000 bytes, wanted 3 and minimum 100
        // give 0–332, 333–665 and 666–999.
        parts.push_back(DownloadPart{first, i == count - 1 ? length - 1 : first + part - 1});
    }
    return parts;
}

std::string PartialFilePath(const std::string& localPath) {
    return localPath + ".part";
}

bool IsDownloadableUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxUrlLength) return false;
    // Initialises curl before its URL parser is used, since this can run before any downloader
    // exists.
    net::EnsureCurl();
    const std::string scheme = lowerScheme(url);
    return scheme == "http" || scheme == "https" || scheme == "ftp";
}

FileDownloader::FileDownloader(DownloaderOptions options) : m_shared(std::make_shared<Shared>()) {
    net::EnsureCurl();
    m_shared->options = options;
    // Clamps the options to at least one connection and no negative retries or delay.
    m_shared->options.maxConnections = std::max(1, options.maxConnections);
    m_shared->options.retries = std::max(0, options.retries);
    m_shared->options.retryDelayMs = std::max(0, options.retryDelayMs);
}

FileDownloader::~FileDownloader() {
    stop();
}

bool FileDownloader::addTask(const DownloadTask& task) {
    if (!(task.flags & kDownloadFlag) || task.localPath.empty() || !IsDownloadableUrl(task.sourceUrl)) return false;
    std::lock_guard lock(m_shared->mutex);
    // One task at a time: a second one is refused until the worker clears busy.
    if (m_shared->stopping || m_shared->busy) return false;
    m_shared->busy = true;
    m_shared->stopWaitMs = task.stopWaitMs;
    m_shared->done = 0;
    m_shared->pending = task;
    // The worker thread starts with the first task and stays for later ones.
    if (!m_thread.joinable()) m_thread = std::thread(workerMain, m_shared);
    m_shared->wake.notify_all();
    // Wakes the worker whether it waits on the condition variable or in curl_multi_poll.
    if (m_shared->multi) curl_multi_wakeup(m_shared->multi);
    return true;
}

int64_t FileDownloader::doneLength() const {
    return m_shared->done.load();
}

void FileDownloader::stop() {
    int32_t waitMs = 1000;
    {
        std::lock_guard lock(m_shared->mutex);
        // Set under the lock, so the worker's wait cannot miss it.
        m_shared->stopping = true;
        waitMs = std::max(0, m_shared->stopWaitMs);
        if (m_shared->multi) curl_multi_wakeup(m_shared->multi);
        m_shared->wake.notify_all();
    }
    if (!m_thread.joinable()) return;
    std::unique_lock lock(m_shared->mutex);
    const bool ended =
        m_shared->finishedCv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_shared->finished; });
    lock.unlock();
    // A worker held up in a callback keeps its own share of the state and ends when the callback returns.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

std::unique_ptr<FileDownloader> CreateDownloader(DownloaderOptions options) {
    return std::make_unique<FileDownloader>(options);
}

bool AddTask(FileDownloader& downloader, const DownloadTask& task) {
    return downloader.addTask(task);
}

int64_t DoneLength(const FileDownloader& downloader) {
    return downloader.doneLength();
}

void DestroyDownloader(std::unique_ptr<FileDownloader>& downloader) {
    // Destroying the downloader stops its worker, which may take up to the last task's stopWaitMs.
    downloader.reset();
}

} // namespace tk
