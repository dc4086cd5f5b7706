#pragma once
#include "account_guard.h"
#include "database.h"
#include "refusal_log.h"
#include "statements.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the page does with a statement, apart from HTTP: decode, recognise, check who asks, convert, run,
// answer.
namespace tk::gateway {

// What column 10 (zxkey) of a read by id holds for an address whose proof has ended while its account is not
// frozen: never an online key (those are 50 digits and capital letters), so the client's heartbeat ends with
// its log-in-elsewhere message; every other cell is blank.
inline constexpr const char* kEndedProofKey = "-ended-";

// GBK to UTF-8 that refuses what is not GBK instead of substituting it.
std::optional<std::string> StrictGbkToUtf8(std::string_view gbk);

class GatewayService {
public:
    GatewayService(Database& db, AccountGuard& guard, RefusalLog& log, std::vector<std::string> symbols,
                   std::function<int64_t()> clock);

    // "C=2" from the client at address: the scrambled rows, or the scrambled "-1" for anything refused or
    // failed. A statement about an account that address may not read answers the header alone, as a miss.
    std::string query(std::string_view post, const std::string& address);
    // "C=1": "0" when the statement ran, "1" otherwise.
    std::string execute(std::string_view post, const std::string& address);

    int64_t clock() const { return m_clock(); }

private:
    struct Prepared {
        Statement statement;
        std::vector<std::string> values; // UTF-8
    };
    std::optional<Prepared> prepare(std::string_view post, const std::string& address, bool query,
                                    std::optional<int64_t>& stamp);
    void refuse(const std::string& address, const Statement& st, std::string_view reason);

    std::optional<Rows> logIn(const Prepared& p, const std::string& address, int64_t now);
    std::optional<Rows> recover(const Prepared& p, const std::string& address, int64_t now);
    std::optional<Rows> existing(const Prepared& p, const std::string& address, int64_t now);
    std::optional<Rows> readById(const Statement& st, const std::string& address, int64_t now);
    bool guessingOpen(const Prepared& p, const std::string& address, int64_t now);
    void countMiss(const Prepared& p, const std::string& address, int64_t now);
    Rows headerOnly() const;
    static std::string notProved(int64_t id, AccountGuard::Standing standing);
    static void blank(Rows& rows, std::initializer_list<std::string_view> columns);
    // rows' header with count rows of blank cells.
    static Rows blankRows(const Rows& rows, size_t count);
    // The one row an ended proof reads: blank, and column 10 the ended mark unless the account is frozen.
    static Rows endedRow(const Rows& rows, bool frozen);
    static int column(const Rows& rows, std::string_view name);

    Database& m_db;
    AccountGuard& m_guard;
    RefusalLog& m_log;
    std::vector<std::string> m_symbols;
    std::function<int64_t()> m_clock;
};

} // namespace tk::gateway
