#pragma once
#include "database.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// Who may touch an account, and how often one may guess. The state lives in the database, so that every
// gateway process on it agrees and a restart keeps logged-in clients in. Proofs belong to one address (the
// wire carries no secret of the client's own); the limits count an IPv6 client by its /64. Whatever of it
// cannot be read or written counts against the asker, never for it.
namespace tk::gateway {

struct GuardLimits {
    int64_t proofLifetime = 86400;  // a proof expires after this long without being renewed
    int64_t proofRefresh = 60;      // a proof in use is renewed at most this often
    int64_t loginGrace = 300;       // a log-in's proof before its address writes the online key
    int64_t guessesPerAccount = 10; // misses of one address on one account within the window
    int64_t guessesPerAddress = 50; // misses of one address on all accounts within the window
    int64_t guessWindow = 600;
    int64_t guessBlock = 600;       // the first block; each further one from the same misses doubles it
    int64_t guessBlockMax = 86400;
    int64_t registrations = 20;     // new accounts of one address within the registration window
    int64_t registrationWindow = 3600;
    int64_t existenceChecks = 60;   // name and e-mail checks of one address within the existence window
    int64_t existenceWindow = 3600;
};

class AccountGuard {
public:
    AccountGuard(Database& db, GuardLimits limits);

    const GuardLimits& limits() const { return m_limits; }

    // The account was proved from the address: a log-in that found it, or its registration. False when the
    // proof could not be written.
    bool prove(const std::string& address, int64_t userId, int64_t now);

    // Where the address stands with the account. Live: a log-in's proof within its grace, or the proof of the
    // address that wrote an online key since (key), within its lifetime. Ended: a proof that the account's
    // log-out from the address, a password change or a key written from another address, or a freeze ended.
    enum class Standing { None, Unreadable, Live, Ended };
    struct ProofState {
        Standing standing = Standing::None;
        std::string key;         // the online key the address wrote; empty before it writes one
        bool renewDue = false;   // a live proof with a key, last renewed proofRefresh ago or more
    };
    ProofState standing(const std::string& address, int64_t userId, int64_t now);
    // Renews a live proof whose key is still the account's; a failed write keeps the proof (and is logged).
    void renew(const std::string& address, int64_t userId, int64_t now);
    // Ends proofs of the account; a failed write is logged.
    void end(int64_t userId, const std::string& address, Database::Proofs which);

    // Guesses: account is the name as sent (letter case does not matter). A counter that cannot be read
    // counts as a block.
    enum class Guess { Open, AccountBlocked, AddressBlocked, Unreadable };
    Guess guessing(const std::string& address, const std::string& account, int64_t now);
    // A miss. Which block it started, if any (for the log), with the block's length in seconds; Unreadable
    // when the miss could not be counted.
    Guess missed(const std::string& address, const std::string& account, int64_t now, int64_t& blockSeconds);
    // A hit. With forgive, that account's misses from the address are forgiven; either way the counter is
    // written, and false means it could not be: the hit must then be answered as a miss, or misses that went
    // uncounted would let the right guess through.
    bool succeeded(const std::string& address, const std::string& account, int64_t now, bool forgive);

    // A name or e-mail check: Open, AccountBlocked (standing for the existence limit) or Unreadable.
    Guess existenceCheck(const std::string& address, int64_t now);

    bool mayRegister(const std::string& address, int64_t now);
    void registered(const std::string& address, int64_t now);

private:
    void databaseTrouble(const std::string& what);
    // One hit on the address's fixed-window counter of that kind: a window that has passed starts anew. With a
    // limit, a hit that finds the limit reached sets over and is not counted. False: the counter could not be
    // written.
    bool countInWindow(const char* kind, const std::string& address, int64_t window, std::optional<int64_t> limit,
                       int64_t now, bool& over);
    // At most every ten minutes, expired proofs and idle counters are dropped.
    void forgetStaleWhenDue(int64_t now);

    Database& m_db;
    GuardLimits m_limits;
    std::atomic<int64_t> m_lastForget{0};
};

// The counter key of an account name: names match without regard to (ASCII) letter case.
std::string AccountKey(const std::string& name);

// Whom the limits and caps count: an IPv6 address by its /64 ("2001:db8:1:2::/64"), since one subscriber is
// given a whole /64 to pick addresses from; an IPv4 address (or anything else) as it is.
std::string LimitKey(const std::string& address);

} // namespace tk::gateway
