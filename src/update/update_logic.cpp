/*
 * Turns the update and about decisions into plain values that their windows only display.
 * UpdateState::prepare fixes the address, local path, announced version and public key. start()
 * hands the downloader a task record. Each downloader event then goes through onEvent, which
 * records the length or judges how the download ended, with a signature check before Finished. A
 * timer polls tick() for the bar. The free functions build the file path, the progress figures and
 * the about texts, and StartProgram routes starting the file through a replaceable hook.
 */
#include "update/update_logic.h"

#include "app/app_state.h"
#include "app/client_log.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"
#include "net/fetch_url.h"
#include "update/update_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <mutex>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#endif

namespace tk {

int ProgressPosition(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    // Rounded to the nearest tenth of a percent: 2 of 3 bytes gives 666.67 + 0.5, floored to 667;
    // 1200 of 1000 gives 1200, clamped below to 1000.
    const double position = std::floor(static_cast<double>(done) / static_cast<double>(total) * 1000.0 + 0.5);
    // The bar holds 0..1000; a count past the announced length must not read as more than full.
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(kProgressMaximum)));
}

std::string ProgressLabel(int barPosition) {
    // The bar reading is divided by 10 to get a percent, so 457 gives 45.7, formatted between the
    // fixed prefix and suffix.
    return Gbk(update_text::kProgressPrefix) + FormatReal(barPosition / 10.0) + Gbk(update_text::kProgressSuffix);
}

int64_t FileSizeOf(const std::string& path) {
    const QFileInfo info(FromGbk(path));
    // A directory or a missing path yields -1, which never equals an announced length, so such a
    // path cannot count as complete.
    return info.exists() && info.isFile() ? info.size() : -1;
}

ProgressTick ComputeProgressTick(int64_t totalLength, int64_t doneLength, const std::string& filePath) {
    ProgressTick tick;
    if (totalLength == 0) return tick;
    tick.active = true;
    tick.position = ProgressPosition(doneLength, totalLength);
    tick.label = ProgressLabel(tick.position);
    // Rounding can fill the bar early: 4998 of 5000 bytes gives 999.6 + 0.5, floored to 1000. The
    // timer therefore also waits for the file on disk to reach exactly 5000 bytes.
    tick.stopTimer = tick.position == kProgressMaximum && FileSizeOf(filePath) == totalLength;
    return tick;
}

namespace {

// Keeps a text from the server usable as part of one file name: no separators, no control characters.
std::string fileNamePart(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Only characters of one byte are tested, so the bytes inside a longer GBK character pass
        // through whole.
        const size_t n = GbkCharLength(text, i);
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (n == 1 && (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':'))
            out += '_';
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}

// ".AppImage" of "http://host/dir/taoke.AppImage?x=1"; empty when the last path piece has no plain ending.
std::string urlFileEnding(std::string_view url) {
    size_t pathStart = 0;
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        pathStart = url.find('/', scheme + 3);
        if (pathStart == std::string_view::npos) return {};
    }
    std::string_view path = url.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // The dot must be followed by 1 to 15 characters. "taoke.AppImage" has its dot at 5 of 14, so
    // 9 passes; "name." and a dot-less name give empty.
    if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot > 16) return {};
    for (char c : name.substr(dot + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    return std::string(name.substr(dot));
}

// Guards only the assignment and the copying of g_startHook, not the call.
std::mutex g_hookMutex;
StartProgramHook g_startHook;

bool startForReal(const std::string& path) {
    const QString file = FromGbk(path);
#ifdef _WIN32
    const auto wide = file.toStdWString();
    // ShellExecuteW reports success with a value above 32 and failure with one of 32 or less.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) >
           32;
#else
    QFile f(file);
    if (!f.exists()) return false;
    // A downloaded file carries no execute permission, so all execute bits are added before it can
    // be started. The working directory is the file's own folder.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                     QFileDevice::ExeOther);
    return QProcess::startDetached(QFileInfo(file).absoluteFilePath(), {}, QFileInfo(file).absolutePath());
#endif
}

} // namespace

std::string BuildUpdateFilePath(const std::string& currentDir, const std::string& productName,
                                const std::string& latestVersion, const std::string& downloadUrl, PathStyle style) {
    // Native is resolved at compile time, so tests can ask for either style on any platform.
    if (style == PathStyle::Native) {
#ifdef _WIN32
        style = PathStyle::Windows;
#else
        style = PathStyle::Posix;
#endif
    }
    const bool windows = style == PathStyle::Windows;
    std::string path = currentDir;
    const char separator = windows ? '\\' : '/';
    // A directory that already ends in the separator gets no second one.
    if (path.empty() || path.back() != separator) path += separator;
    // Product name and version are joined with nothing between them, as in "/opt/tk" + "taoke" +
    // "1.002" + ".AppImage", which gives "/opt/tk/taoke1.002.AppImage".
    path += fileNamePart(productName + latestVersion);
    path += windows ? std::string(".exe") : urlFileEnding(downloadUrl);
    return path;
}

std::string CurrentDirectory() {
    return ToGbk(QDir::toNativeSeparators(QDir::currentPath()));
}

void SetStartProgramHook(StartProgramHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_startHook = std::move(hook);
}

bool StartProgram(const std::string& path) {
    StartProgramHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        // The hook is copied under the lock and called outside it. A hook that replaces the hook
        // therefore cannot deadlock, and the copy stays alive while it runs.
        hook = g_startHook;
    }
    return hook ? hook(path) : startForReal(path);
}

void UpdateState::prepare(const AppState& app, const std::string& currentDir) {
    m_updateUrl = app.downloadUrl;
    m_updateFilePath = BuildUpdateFilePath(currentDir, app.productName, app.latestVersion, app.downloadUrl);
    m_latestVersion = app.latestVersion;
    m_publicKey = app.settings.updatePublicKey;
}

DownloadTask UpdateState::makeTask(DownloadCallback callback) {
    // The record is stored in m_task and returned by value, so task() still shows what was handed
    // over, callback included.
    m_task.flags = kDownloadFlag;
    m_task.sourceUrl = m_updateUrl;
    m_task.localPath = m_updateFilePath;
    m_task.segments = 120;
    m_task.speedLimit = 9999999;
    m_task.connectTimeoutMs = 5000;
    m_task.sendTimeoutMs = 5001;
    m_task.receiveTimeoutMs = 10000;
    m_task.stopWaitMs = 1000;
    m_task.receiveBlockSize = 20480;
    m_task.callback = std::move(callback);
    return m_task;
}

bool UpdateState::start(FileDownloader& downloader, DownloadCallback callback) {
    return AddTask(downloader, makeTask(std::move(callback)));
}

DownloadEnd UpdateState::onEvent(int type, int64_t value, int64_t reserved) {
    if (type == kEventLengthKnown) {
        m_updateTotalLength = value;
        return DownloadEnd::None;
    }
    // Only the length event and the end event matter here. Any other type leaves the state alone.
    if (type != kEventTaskEnded) return DownloadEnd::None;
    const int64_t total = m_updateTotalLength.load();
    const int64_t onDisk = FileSizeOf(m_updateFilePath);
    // An early end must not pass for a finished download that would then be started.
    if (total == 0 || reserved != 1 || onDisk != total) {
        qCWarning(lcUpdate) << "update download failed:" << value << "bytes received," << onDisk << "on disk of"
                            << total << "announced, complete flag" << reserved;
        return DownloadEnd::Failed;
    }
    qCInfo(lcUpdate) << "update download finished," << total << "bytes";
    const std::string signatureUrl = SignatureUrl(m_updateUrl);
    // No cookies of the process go with it: the address is the server's choice.
    m_signature = m_fetchSignature ? m_fetchSignature(signatureUrl) : FetchUrl(signatureUrl, 0, {}, std::string{});
    return verifyUpdate() ? DownloadEnd::Finished : DownloadEnd::Rejected;
}

bool UpdateState::verifyUpdate() {
    const char* fault = nullptr;
    const std::optional<int> order = CompareVersions(m_latestVersion, kRunningVersion);
    // Versions are compared as dotted numbers, and a version that cannot be parsed also counts as
    // a fault. The key check runs last and only when a signature text exists.
    if (!order || *order <= 0)
        fault = "the announced version is not newer than the running one";
    else if (m_signature.empty())
        fault = "no signature";
    else if (!VerifyUpdateFile(m_publicKey, m_signature, FromGbk(m_updateFilePath), m_latestVersion))
        fault = "the signature does not hold for this file and version";
    if (!fault) return true;
    qCWarning(lcUpdate) << "update file rejected:" << fault << "- version" << FromGbk(m_latestVersion)
                        << "from" << FromGbk(m_updateUrl);
    // Every fault deletes the file, so a rejected download can never be started later from the
    // same path.
    QFile::remove(FromGbk(m_updateFilePath));
    return false;
}

ProgressTick UpdateState::tick(const FileDownloader& downloader) const {
    const int64_t total = m_updateTotalLength.load();
    // Until a length event arrives the tick is inactive, and the downloader is not asked for its
    // count.
    if (total == 0) return {};
    return ComputeProgressTick(total, DoneLength(downloader), m_updateFilePath);
}

UpdateCheckOutcome VersionOutcome(std::string_view latestVersion) {
    // This is plain text equality. "1.01" against "1.1" counts as NewVersion here, while
    // CompareVersions finds the two equal.
    return latestVersion == kRunningVersion ? UpdateCheckOutcome::Latest : UpdateCheckOutcome::NewVersion;
}

AboutData MakeAboutData(const std::string& productName, const std::string& latestVersion) {
    AboutData data;
    data.productName = productName;
    data.currentVersion = Gbk(about_text::kCurrentVersion);
    data.latestVersion = Gbk(about_text::kLatestVersionPrefix) + latestVersion;
    // The highlight follows the same text inequality as VersionOutcome.
    data.latestHighlighted = latestVersion != kRunningVersion;
    return data;
}

} // namespace tk
