/*
 * Keeps libcurl's shared cookie store in a file in the Netscape cookie format. Text is parsed into
 * records, dropping expired and malformed lines, and records are written back as lines; both move
 * in and out of the store through a short-lived easy handle bound to the platform's share.
 * OpenPersistentCookieStore loads the file, remembers its path under g_fileLock and registers a
 * save at exit. After that, SaveCookieStore rewrites the whole file from the store, and
 * CookiesMayHaveChanged calls it when response headers carry Set-Cookie.
 * ClosePersistentCookieStore clears the path, so later saves do nothing.
 */
#include "net/cookie_file.h"

#include "net/cookie_store.h"
#include "text/gbk_text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace tk {
namespace {

// libcurl writes this before the domain of an HttpOnly cookie; the parser tests for it before the
// '#' test, or such lines would be skipped as comments.
constexpr std::string_view kHttpOnlyMarker = "#HttpOnly_";

std::mutex g_fileLock; // one writer at a time; the path with it
std::string g_path;
// Makes SaveCookieStore's warning appear once per opened path; OpenPersistentCookieStore resets
// it.
bool g_warned = false;

std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// An expiry of 0 marks a session cookie, which never expires here; a negative now disables the
// check. With expires 100 and now 100 the cookie is still kept, since only an expiry strictly
// before now counts.
bool expired(const CookieRecord& c, std::int64_t now) { return now >= 0 && c.expires != 0 && c.expires < now; }

// A handle on the store for listing and inserting without a transfer.
struct StoreHandle {
    CURL* curl;
    // An empty cookie file name turns the cookie engine on without reading any file, which the
    // cookie list calls on this handle need.
    StoreHandle() : curl(curl_easy_init()) {
        curl_easy_setopt(curl, CURLOPT_SHARE, PlatformCookieShare());
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    }
    ~StoreHandle() { curl_easy_cleanup(curl); }
};

// A tab or line break inside a field would shift CookieLine's fields or start a new line, so
// PutCookies leaves out cookies holding one.
bool cleanField(std::string_view s) {
    for (char c : s)
        if (c == '\t' || c == '\r' || c == '\n') return false;
    return true;
}

// write may accept only part of the data, so this loops over the rest and retries when a signal
// interrupts it.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void saveAtExit() { SaveCookieStore(); }

} // namespace

// Lines end at '\n', with a trailing '\r' removed. Blank, whitespace-only and '#' lines are
// skipped without being counted; malformed lines are counted into badLines, and expired cookies
// are dropped without being counted.
std::vector<CookieRecord> ParseCookieFile(std::string_view text, std::int64_t now, int* badLines) {
    std::vector<CookieRecord> out;
    int bad = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        CookieRecord c;
        if (line.substr(0, kHttpOnlyMarker.size()) == kHttpOnlyMarker) {
            c.httpOnly = true;
            line.remove_prefix(kHttpOnlyMarker.size());
        } else if (line.empty() || line.front() == '#' || line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        std::vector<std::string> f = SplitText(line, "\t");
        if (f.size() == 6) f.emplace_back(); // an empty value leaves no last field
        const auto isFlag = [](const std::string& s) { return s == "TRUE" || s == "FALSE"; };
        // The expiry must be all digits and at most 18 of them, so strtoll cannot overflow a
        // 64-bit value.
        if (f.size() != 7 || f[0].empty() || f[5].empty() || !isFlag(f[1]) || !isFlag(f[3]) || f[2].empty() ||
            f[2].front() != '/' || f[4].empty() || f[4].find_first_not_of("0123456789") != std::string::npos ||
            f[4].size() > 18) {
            ++bad;
            continue;
        }
        c.domain = f[0];
        c.includeSubdomains = f[1] == "TRUE";
        c.path = f[2];
        c.secure = f[3] == "TRUE";
        c.expires = std::strtoll(f[4].c_str(), nullptr, 10);
        c.name = f[5];
        c.value = f[6];
        if (expired(c, now)) continue;
        out.push_back(std::move(c));
    }
    if (badLines) *badLines = bad;
    return out;
}

std::string CookieLine(const CookieRecord& c) {
    std::string line = c.httpOnly ? std::string(kHttpOnlyMarker) : std::string();
    line += c.domain + "\t" + (c.includeSubdomains ? "TRUE" : "FALSE") + "\t" + c.path + "\t" +
            (c.secure ? "TRUE" : "FALSE") + "\t" + std::to_string(c.expires) + "\t" + c.name + "\t" + c.value;
    return line;
}

std::string FormatCookieFile(const std::vector<CookieRecord>& cookies) {
    std::string out = "# Netscape HTTP Cookie File\n# The search service's log-in, kept by taoke. Do not share.\n\n";
    for (const CookieRecord& c : cookies) out += CookieLine(c) + "\n";
    return out;
}

// The store lists its cookies as lines of the same format; parsing them with the current time
// leaves out expired ones.
std::vector<CookieRecord> StoreCookies() {
    StoreHandle h;
    struct curl_slist* list = nullptr;
    curl_easy_getinfo(h.curl, CURLINFO_COOKIELIST, &list);
    std::string text;
    for (auto* item = list; item; item = item->next) text += std::string(item->data) + "\n";
    curl_slist_free_all(list);
    return ParseCookieFile(text, nowSeconds());
}

// Each line passed to CURLOPT_COOKIELIST adds the cookie to the shared store or replaces the one
// with the same identity.
void PutCookies(const std::vector<CookieRecord>& cookies) {
    StoreHandle h;
    const std::int64_t now = nowSeconds();
    for (const CookieRecord& c : cookies) {
        if (expired(c, now) || c.domain.empty() || c.name.empty()) continue;
        if (!cleanField(c.domain) || !cleanField(c.path) || !cleanField(c.name) || !cleanField(c.value)) continue;
        curl_easy_setopt(h.curl, CURLOPT_COOKIELIST, CookieLine(c).c_str());
    }
}

void ClearCookieStore() {
    StoreHandle h;
    // "ALL" erases every cookie held in the share.
    curl_easy_setopt(h.curl, CURLOPT_COOKIELIST, "ALL");
}

std::string DefaultCookieFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("cookies.txt"))
        .toStdString();
}

bool LoadCookieFile(const std::string& path, int* loaded, int* badLines) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    const std::vector<CookieRecord> cookies =
        ParseCookieFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), nowSeconds(),
                        badLines);
    PutCookies(cookies);
    if (loaded) *loaded = static_cast<int>(cookies.size());
    return true;
}

int OpenPersistentCookieStore(const std::string& path) {
    // A writer killed between its temporary file and the rename leaves the temporary file behind; one older
    // than a minute belongs to nobody any more.
    const QFileInfo target(QString::fromStdString(path));
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-60);
    // The pattern matches the six-character suffix that mkstemp fills in WriteCookieFile.
    for (const QFileInfo& left : QDir(target.absolutePath())
                                     .entryInfoList({target.fileName() + QStringLiteral(".??????")}, QDir::Files))
        if (left.lastModified() < stale) QFile::remove(left.absoluteFilePath());
    int loaded = 0;
    // A missing or unreadable file only means nothing is loaded, so the result is ignored.
    LoadCookieFile(path, &loaded); // none yet is the usual first start
    {
        std::lock_guard<std::mutex> guard(g_fileLock);
        g_path = path;
        g_warned = false;
    }
    static std::once_flag once;
    // Repeated opens register the exit save only once.
    std::call_once(once, [] { std::atexit(saveAtExit); });
    return loaded;
}

std::string PersistentCookieFilePath() {
    std::lock_guard<std::mutex> guard(g_fileLock);
    return g_path;
}

void ClosePersistentCookieStore() {
    std::lock_guard<std::mutex> guard(g_fileLock);
    g_path.clear();
}

bool WriteCookieFile(const std::string& path, const std::vector<CookieRecord>& cookies) {
    const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data()); // 0600, and unique, so two processes never share a half-written file
    if (fd < 0) return false;
    const std::string text = FormatCookieFile(cookies);
    // fsync comes before the rename, so the file that takes the target's name already has its
    // contents on disk; a failed close also counts as failure.
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // Any failure leaves the old file untouched and removes the temporary one.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool SaveCookieStore() {
    std::lock_guard<std::mutex> guard(g_fileLock);
    if (g_path.empty()) return false;
    // The whole store is written each time, replacing the file rather than appending to it.
    if (WriteCookieFile(g_path, StoreCookies())) return true;
    if (!g_warned) {
        g_warned = true;
        qWarning("cannot write the cookie store %s (%s): the log-in is kept for this run only", g_path.c_str(),
                 std::strerror(errno));
    }
    return false;
}

void CookiesMayHaveChanged(std::string_view rawHeaders) {
    // Only headers that set a cookie trigger the full rewrite; all other responses leave the file
    // alone.
    if (!ContainsText(rawHeaders, "Set-Cookie:", true)) return;
    SaveCookieStore();
}

} // namespace tk
