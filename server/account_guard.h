#pragma once
#include "database.h"

#include <atomic>
#include <cstdint>
#include <string>

// Who may touch an account, and how often one may guess. The state lives in the database, so that every
// gateway process on it agrees and a restart keeps logged-in clients in. Proofs belong to one address; the
// limits count an IPv6 client by its /64.
namespace tk::gateway {

struct GuardLimits {
    int64_t proofLifetime = 86400;  // a proof expires after this long without the account's statements
    int64_t proofRefresh = 60;      // a proof in use is written again at most this often
    int64_t guessesPerAccount = 10; // misses of one address on one account within the window
    int64_t guessesPerAddress = 50; // misses of one address on all accounts within the window
    int64_t guessWindow = 600;
    int64_t guessBlock = 600;       // the first block; each further one from the same misses doubles it
    int64_t guessBlockMax = 86400;
    int64_t registrations = 20;     // new accounts of one address within the registration window
    int64_t registrationWindow = 3600;
};

class AccountGuard {
public:
    AccountGuard(Database& db, GuardLimits limits);

    const GuardLimits& limits() const { return m_limits; }

    // The account was proved from the address: a log-in that found it, or its registration.
    void prove(const std::string& address, int64_t userId, int64_t now);
    // Whether the account's statements from the address may act; refreshes the proof when it is due.
    bool proved(const std::string& address, int64_t userId, int64_t now);

    // Guesses: account is the name as sent (letter case does not matter).
    enum class Guess { Open, AccountBlocked, AddressBlocked };
    Guess guessing(const std::string& address, const std::string& account, int64_t now);
    // A miss. Which block it started, if any (for the log), with the block's length in seconds.
    Guess missed(const std::string& address, const std::string& account, int64_t now, int64_t& blockSeconds);
    // A correct password: that account's misses from the address are forgiven.
    void succeeded(const std::string& address, const std::string& account, int64_t now);

    bool mayRegister(const std::string& address, int64_t now);
    void registered(const std::string& address, int64_t now);

private:
    // At most every ten minutes, expired proofs and idle counters are dropped.
    void forgetStaleWhenDue(int64_t now);

    Database& m_db;
    GuardLimits m_limits;
    std::atomic<int64_t> m_lastForget{0};
};

// The counter key of an account name: names match without regard to (ASCII) letter case.
std::string AccountKey(const std::string& name);

} // namespace tk::gateway
