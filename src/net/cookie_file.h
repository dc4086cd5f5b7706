#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The persistent side of the process-wide cookie store: a Netscape cookie file (the format curl and the
// browser extensions read and write) in the user's data folder, loaded into the store at start and written
// back after every response that set a cookie and at exit.
namespace tk {

struct CookieRecord {
    std::string domain;            // without the "#HttpOnly_" marker; ".example.com" for a domain cookie
    bool includeSubdomains = false;
    std::string path = "/";
    bool secure = false;
    std::int64_t expires = 0;      // seconds since 1970; 0 = a session cookie, kept as a browser's "remember me"
    std::string name;
    std::string value;
    bool httpOnly = false;

    bool operator==(const CookieRecord&) const = default;
};

// Reads a cookie file; lines that are not cookies are skipped and counted in badLines (comments and blank lines
// are not bad). Cookies that expired before now (seconds since 1970) are dropped; now < 0 keeps them all.
std::vector<CookieRecord> ParseCookieFile(std::string_view text, std::int64_t now = -1, int* badLines = nullptr);
std::string FormatCookieFile(const std::vector<CookieRecord>& cookies);
// One record as a line of the file (no line end).
std::string CookieLine(const CookieRecord& cookie);

// The store's cookies now (expired ones left out).
std::vector<CookieRecord> StoreCookies();
// Puts cookies into the store, each replacing one of the same domain, path and name. Expired ones are skipped.
void PutCookies(const std::vector<CookieRecord>& cookies);
// Empties the store (memory only; SaveCookieStore writes the empty file).
void ClearCookieStore();

// The store's file: cookies.txt in the data folder (QStandardPaths::AppDataLocation).
std::string DefaultCookieFilePath();

// Binds the store to path: loads it (expired cookies and damaged lines dropped), then writes the store back
// after every response that set a cookie and at exit. Returns the number of cookies loaded.
int OpenPersistentCookieStore(const std::string& path = DefaultCookieFilePath());
// Loads a cookie file into the store without binding it (taoke-cli collect --cookies). False when unreadable.
bool LoadCookieFile(const std::string& path, int* loaded = nullptr, int* badLines = nullptr);
// The bound path, empty when none.
std::string PersistentCookieFilePath();
// Unbinds (tests): nothing more is written.
void ClosePersistentCookieStore();

// Writes the store to the bound file now: a temporary file beside it, mode 0600, renamed over it, so that
// the file is never seen half written. False when there is no bound file or it could not be written; the
// first failure says so once on stderr and the cookies stay in memory for the run.
bool SaveCookieStore();
// Writes the store to path the same way (false on failure, no warning).
bool WriteCookieFile(const std::string& path, const std::vector<CookieRecord>& cookies);

// FetchUrl calls this after a response; the store is written when its headers set a cookie.
void CookiesMayHaveChanged(std::string_view rawHeaders);

} // namespace tk
