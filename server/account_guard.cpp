/*
 * Keeps log-in proofs and fixed-window counters for guesses, existence checks and registrations in
 * the database, keyed by LimitKey of the address and, for per-account guesses, by AccountKey of
 * the name. Counters change only through callbacks handed to changeCounter, which get the stored
 * counter or none and return the new one. guessing only reads the counters that missed and
 * succeeded write, and mayRegister only reads the one registered writes, so each check and its
 * count are separate calls. Database failures are logged through databaseTrouble and answered as
 * Unreadable, false or a refusal. Calls that add rows also let forgetStaleWhenDue prune old ones.
 */
#include "account_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace tk::gateway {
namespace {

// Counter kinds, the first part of each counter's key, so that the four kinds keep their counts
// apart.
constexpr const char* kGuessAccount = "guess";
constexpr const char* kGuessAddress = "guess-address";
constexpr const char* kRegistration = "register";
constexpr const char* kExistence = "exists";
// Seconds between two prunings by forgetStaleWhenDue.
constexpr int64_t kForgetEvery = 600;

} // namespace

// Only text with a colon that parses as IPv6 is cut down: its last 8 bytes are zeroed and it is
// printed with /64, so 2001:db8:1:2:aa:bb:cc:dd becomes 2001:db8:1:2::/64. IPv4 or unparseable
// text comes back unchanged.
std::string LimitKey(const std::string& address) {
    unsigned char bytes[16];
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
    std::memset(bytes + 8, 0, 8);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes, text, sizeof text);
    return std::string(text) + "/64";
}

// Only the bytes A to Z are changed; other bytes, multibyte UTF-8 included, pass through as they
// are.
std::string AccountKey(const std::string& name) {
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

AccountGuard::AccountGuard(Database& db, GuardLimits limits) : m_db(db), m_limits(limits) {}

void AccountGuard::databaseTrouble(const std::string& what) { m_db.trouble(what, m_db.lastError()); }

// Pruning runs even when the save failed; the result says only whether the proof was saved.
bool AccountGuard::prove(const std::string& address, int64_t userId, int64_t now) {
    const bool saved = m_db.saveProof(address, userId, now);
    if (!saved) databaseTrouble("a proof could not be written");
    forgetStaleWhenDue(now);
    return saved;
}

AccountGuard::ProofState AccountGuard::standing(const std::string& address, int64_t userId, int64_t now) {
    ProofState state;
    const auto read = m_db.proof(address, userId);
    if (read.failed) {
        databaseTrouble("a proof could not be read: refused");
        state.standing = Standing::Unreadable;
        return state;
    }
    // No stored proof leaves the default: None with an empty key.
    if (!read.found) return state;
    const Database::Proof& p = *read.found;
    const int64_t age = now - p.refreshed;
    // The clock of another gateway process may be a little behind: a proof "from the future" is fresh.
    if (age >= (p.key.empty() && !p.ended ? m_limits.loginGrace : m_limits.proofLifetime)) return state;
    state.standing = p.ended ? Standing::Ended : Standing::Live;
    state.key = p.key;
    state.renewDue = !p.ended && !p.key.empty() && age >= m_limits.proofRefresh;
    return state;
}

void AccountGuard::renew(const std::string& address, int64_t userId, int64_t now) {
    // Running clients stay in when the write fails (an administrator holding the write lock): the proof
    // lasts on, and the next heartbeat tries again.
    if (!m_db.refreshProof(address, userId, now)) databaseTrouble("a proof could not be renewed; it is kept");
}

void AccountGuard::end(int64_t userId, const std::string& address, Database::Proofs which) {
    if (!m_db.endProofs(userId, address, which)) databaseTrouble("proofs could not be ended");
}

AccountGuard::Guess AccountGuard::guessing(const std::string& address, const std::string& account, int64_t now) {
    const std::string who = LimitKey(address);
    const auto one = m_db.counter(kGuessAccount, who, AccountKey(account));
    // The address counter is read only when the account counter was; on failure all copies one, so
    // the check below covers both. An account block is reported ahead of an address block.
    const auto all = one.failed ? one : m_db.counter(kGuessAddress, who, "");
    if (one.failed || all.failed) {
        databaseTrouble("a guessing counter could not be read: answered as a miss");
        return Guess::Unreadable;
    }
    if (one.found && now < one.found->blockedUntil) return Guess::AccountBlocked;
    if (all.found && now < all.found->blockedUntil) return Guess::AddressBlocked;
    return Guess::Open;
}

AccountGuard::Guess AccountGuard::missed(const std::string& address, const std::string& account, int64_t now,
                                         int64_t& blockSeconds) {
    Guess started = Guess::Open;
    blockSeconds = 0;
    // count builds one callback per counter: limit and kind are copied, while now, started,
    // blockSeconds and this are shared by reference.
    auto count = [&](int64_t limit, Guess kind) {
        return [&, limit, kind](const std::optional<Database::Counter>& old) -> std::optional<Database::Counter> {
            Database::Counter c = old.value_or(Database::Counter{0, now, 0, 0});
            if (now - c.windowStart >= m_limits.guessWindow) {
                // A quiet day forgets the earlier blocks too.
                if (now - c.windowStart >= m_limits.guessBlockMax) c.strikes = 0;
                c.hits = 0;
                c.windowStart = now;
            }
            // Example with the defaults: the tenth miss within 600 s blocks; with two earlier
            // strikes the length goes 600, 1200, 2400 s. Doubling stops once it reaches
            // guessBlockMax, so it cannot overflow, and strikes stop at 62. Hits and window then
            // start over.
            if (++c.hits >= limit) {
                int64_t length = m_limits.guessBlock;
                for (int64_t s = 0; s < c.strikes && length < m_limits.guessBlockMax; ++s) length *= 2;
                length = std::min(length, m_limits.guessBlockMax);
                c.blockedUntil = now + length;
                c.strikes = std::min<int64_t>(c.strikes + 1, 62);
                c.hits = 0;
                c.windowStart = now;
                // Only the first counter to block names the result, account before address;
                // blockSeconds keeps the longer block.
                if (started == Guess::Open) started = kind;
                blockSeconds = std::max(blockSeconds, length);
            }
            return c;
        };
    };
    const std::string who = LimitKey(address);
    // With &&, the address counter is not changed when the account counter could not be written.
    const bool counted =
        m_db.changeCounter(kGuessAccount, who, AccountKey(account),
                           count(m_limits.guessesPerAccount, Guess::AccountBlocked)) &&
        m_db.changeCounter(kGuessAddress, who, "", count(m_limits.guessesPerAddress, Guess::AddressBlocked));
    forgetStaleWhenDue(now);
    if (!counted) {
        databaseTrouble("a guessing counter could not be written: the miss went uncounted");
        return Guess::Unreadable;
    }
    return started;
}

bool AccountGuard::succeeded(const std::string& address, const std::string& account, int64_t now, bool forgive) {
    // Without forgive the old counter is handed back as it is, so a write still happens and its
    // success is still the answer. Returning no counter is what forgives the misses.
    const bool written = m_db.changeCounter(
        kGuessAccount, LimitKey(address), AccountKey(account),
        [now, forgive](const std::optional<Database::Counter>& old) {
            // A block that is running stays (this hit raced it); with forgive, anything else goes.
            if (!forgive || (old && now < old->blockedUntil)) return old;
            return std::optional<Database::Counter>();
        });
    if (!written) databaseTrouble("a guessing counter could not be written: the hit is answered as a miss");
    return written;
}

// over means this check found the limit reached and was not counted.
AccountGuard::Guess AccountGuard::existenceCheck(const std::string& address, int64_t now) {
    bool over = false;
    const bool counted =
        countInWindow(kExistence, address, m_limits.existenceWindow, m_limits.existenceChecks, now, over);
    forgetStaleWhenDue(now);
    if (!counted) {
        databaseTrouble("an existence counter could not be written: answered as taken");
        return Guess::Unreadable;
    }
    return over ? Guess::AccountBlocked : Guess::Open;
}

bool AccountGuard::mayRegister(const std::string& address, int64_t now) {
    const auto c = m_db.counter(kRegistration, LimitKey(address), "");
    if (c.failed) {
        databaseTrouble("a registration counter could not be read: refused");
        return false;
    }
    // Only reads: a missing counter or an elapsed window allows; otherwise the count must be under
    // registrations. The count grows only through registered, which has no limit.
    return !c.found || now - c.found->windowStart >= m_limits.registrationWindow ||
           c.found->hits < m_limits.registrations;
}

void AccountGuard::registered(const std::string& address, int64_t now) {
    bool over = false;
    const bool counted = countInWindow(kRegistration, address, m_limits.registrationWindow, std::nullopt, now, over);
    if (!counted) databaseTrouble("a registration counter could not be written");
    forgetStaleWhenDue(now);
}

// Example with existenceChecks 60: with 60 hits in the window the next check sets over and hits
// stay at 60; once existenceWindow has passed since windowStart, the counter restarts at 1.
bool AccountGuard::countInWindow(const char* kind, const std::string& address, int64_t window,
                                 std::optional<int64_t> limit, int64_t now, bool& over) {
    over = false;
    return m_db.changeCounter(kind, LimitKey(address), "", [&](const std::optional<Database::Counter>& old) {
        Database::Counter c = old.value_or(Database::Counter{0, now, 0, 0});
        if (now - c.windowStart >= window) {
            c.hits = 0;
            c.windowStart = now;
        }
        over = limit && c.hits >= *limit;
        if (!over) ++c.hits;
        return std::optional<Database::Counter>(c);
    });
}

void AccountGuard::forgetStaleWhenDue(int64_t now) {
    int64_t last = m_lastForget.load();
    // Runs when kForgetEvery seconds have passed since the last pruning, or when now is earlier
    // than it, as after a clock set back. m_lastForget starting at 0 makes the first call prune.
    if (now - last < kForgetEvery && now >= last) return;
    // Of callers racing past the check, only the one whose compare-exchange stores now does the
    // pruning.
    if (!m_lastForget.compare_exchange_strong(last, now)) return;
    // Counters are kept for the longest of the windows and the largest block, so none that can
    // still block or count is dropped; proofs go after proofLifetime.
    const int64_t keep = std::max({m_limits.guessWindow, m_limits.guessBlockMax, m_limits.registrationWindow,
                                   m_limits.existenceWindow});
    m_db.forgetStale(now, now - m_limits.proofLifetime, now - keep);
}

} // namespace tk::gateway
