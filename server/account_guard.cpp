#include "account_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tk::gateway {
namespace {

constexpr const char* kGuessAccount = "guess";
constexpr const char* kGuessAddress = "guess-address";
constexpr const char* kRegistration = "register";
constexpr int64_t kForgetEvery = 600;

// Whom the limits count: an IPv6 address by its /64, since one subscriber is given a whole /64 to pick
// addresses from; an IPv4 address as it is.
std::string limitKey(const std::string& address) {
    unsigned char bytes[16];
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
    std::memset(bytes + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace

std::string AccountKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

AccountGuard::AccountGuard(Database& db, GuardLimits limits) : m_db(db), m_limits(limits) {}

void AccountGuard::prove(const std::string& address, int64_t userId, int64_t now) {
    m_db.saveProof(address, userId, now);
    forgetStaleWhenDue(now);
}

bool AccountGuard::proved(const std::string& address, int64_t userId, int64_t now) {
    auto refreshed = m_db.proofTime(address, userId);
    if (!refreshed || now - *refreshed >= m_limits.proofLifetime) return false;
    // The heartbeat comes every five seconds: most of its statements find the proof fresh and write nothing.
    if (now - *refreshed >= m_limits.proofRefresh) m_db.saveProof(address, userId, now);
    return true;
}

AccountGuard::Guess AccountGuard::guessing(const std::string& address, const std::string& account, int64_t now) {
    const std::string who = limitKey(address);
    auto one = m_db.counter(kGuessAccount, who, AccountKey(account));
    if (one && now < one->blockedUntil) return Guess::AccountBlocked;
    auto all = m_db.counter(kGuessAddress, who, "");
    if (all && now < all->blockedUntil) return Guess::AddressBlocked;
    return Guess::Open;
}

AccountGuard::Guess AccountGuard::missed(const std::string& address, const std::string& account, int64_t now,
                                         int64_t& blockSeconds) {
    Guess started = Guess::Open;
    blockSeconds = 0;
    auto count = [&](int64_t limit, Guess kind) {
        return [&, limit, kind](const std::optional<Database::Counter>& old) -> std::optional<Database::Counter> {
            Database::Counter c = old.value_or(Database::Counter{0, now, 0, 0});
            if (now - c.windowStart >= m_limits.guessWindow) {
                // A quiet day forgets the earlier blocks too.
                if (now - c.windowStart >= m_limits.guessBlockMax) c.strikes = 0;
                c.hits = 0;
                c.windowStart = now;
            }
            if (++c.hits >= limit) {
                int64_t length = m_limits.guessBlock;
                for (int64_t s = 0; s < c.strikes && length < m_limits.guessBlockMax; ++s) length *= 2;
                length = std::min(length, m_limits.guessBlockMax);
                c.blockedUntil = now + length;
                c.strikes = std::min<int64_t>(c.strikes + 1, 62);
                c.hits = 0;
                c.windowStart = now;
                if (started == Guess::Open) started = kind;
                blockSeconds = std::max(blockSeconds, length);
            }
            return c;
        };
    };
    const std::string who = limitKey(address);
    m_db.changeCounter(kGuessAccount, who, AccountKey(account),
                       count(m_limits.guessesPerAccount, Guess::AccountBlocked));
    m_db.changeCounter(kGuessAddress, who, "", count(m_limits.guessesPerAddress, Guess::AddressBlocked));
    forgetStaleWhenDue(now);
    return started;
}

void AccountGuard::succeeded(const std::string& address, const std::string& account, int64_t now) {
    const std::string who = limitKey(address), key = AccountKey(account);
    // Most log-ins have no misses to forgive: read before taking the write lock.
    if (!m_db.counter(kGuessAccount, who, key)) return;
    m_db.changeCounter(kGuessAccount, who, key, [now](const std::optional<Database::Counter>& old) {
        // A block that is running stays (this log-in raced it); anything else is forgiven.
        if (old && now < old->blockedUntil) return old;
        return std::optional<Database::Counter>();
    });
}

bool AccountGuard::mayRegister(const std::string& address, int64_t now) {
    auto c = m_db.counter(kRegistration, limitKey(address), "");
    return !c || now - c->windowStart >= m_limits.registrationWindow || c->hits < m_limits.registrations;
}

void AccountGuard::registered(const std::string& address, int64_t now) {
    m_db.changeCounter(kRegistration, limitKey(address), "", [&](const std::optional<Database::Counter>& old) {
        Database::Counter c = old.value_or(Database::Counter{0, now, 0, 0});
        if (now - c.windowStart >= m_limits.registrationWindow) {
            c.hits = 0;
            c.windowStart = now;
        }
        ++c.hits;
        return std::optional<Database::Counter>(c);
    });
    forgetStaleWhenDue(now);
}

void AccountGuard::forgetStaleWhenDue(int64_t now) {
    int64_t last = m_lastForget.load();
    if (now - last < kForgetEvery && now >= last) return;
    if (!m_lastForget.compare_exchange_strong(last, now)) return;
    const int64_t keep = std::max({m_limits.guessWindow, m_limits.guessBlockMax, m_limits.registrationWindow});
    m_db.forgetStale(now, now - m_limits.proofLifetime, now - keep);
}

} // namespace tk::gateway
