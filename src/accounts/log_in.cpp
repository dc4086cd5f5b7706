/*
 * Verifies a log-in against the gateway and marks the account online. LogIn calls VerifyAccount,
 * which refuses empty entries and queries the user row by stripped name and password into
 * app.lastResult. It sets app.currentUserId only on success. LogIn then calls SetOnlineState,
 * which draws a fresh online key that the heartbeat later compares with the row.
 */
#include "accounts/log_in.h"

#include "accounts/account_sql.h"
#include "accounts/account_texts.h"
#include "accounts/random_text.h"
#include "app/client_log.h"
#include "accounts/validation.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <cmath>

namespace tk {

using namespace accounts;

std::optional<LogInOutcome> LogInEntryCheck(std::string_view account, std::string_view password) {
    // The account is checked before the password, so two empty boxes report AccountEmpty.
    if (account.empty()) return LogInOutcome::AccountEmpty;
    if (password.empty()) return LogInOutcome::PasswordEmpty;
    return std::nullopt;
}

// Frozen means the cell's value, as TextToNumber reads it, lies within 1e-7 of 1; any other value,
// 0 included, is not frozen.
bool IsFrozenFlag(std::string_view cell) { return std::fabs(TextToNumber(cell) - 1.0) <= 1e-7; }

LogInOutcome VerifyAccount(AppState& app, std::string_view account, std::string_view password) {
    // The empty check runs on the raw entries, before quotes are stripped.
    if (auto refused = LogInEntryCheck(account, password)) return *refused;
    const std::string a = StripQuotes(account);
    const std::string p = StripQuotes(password);
    app.lastResult = QueryGateway(app.gateway, accounts::LogInQuery(a, p));
    const ResultTable& t = app.lastResult;
    // The database may have matched without regard to case; the client insists on the bytes.
    if (RowCount(t) != 1 || CellText(t, kColName, 1) != a || CellText(t, kColPassword, 1) != p)
        return LogInOutcome::WrongAccountOrPassword;
    if (IsFrozenFlag(CellText(t, kColFrozen, 1))) return LogInOutcome::Frozen;
    // Set only after every check passes, so a refused log-in leaves the previous id in place.
    app.currentUserId = CellText(t, kColId, 1);
    return LogInOutcome::Success;
}

LogInOutcome LogIn(AppState& app, std::string_view account, std::string_view password) {
    const LogInOutcome outcome = VerifyAccount(app, account, password);
    // The outcome and the account id only: never the password or the online key.
    if (outcome == LogInOutcome::Success) {
        SetOnlineState(app, 1);
        qCInfo(lcAccounts) << "logged in as user" << QString::fromStdString(app.currentUserId);
    } else {
        qCInfo(lcAccounts) << "log-in refused, outcome" << static_cast<int>(outcome);
    }
    return outcome;
}

int SetOnlineState(AppState& app, int online) {
    if (online == 1) {
        // The new key is stored in app.onlineKey before the statement is sent; any online value
        // other than 1 marks the account offline instead.
        app.onlineKey = AsciiUpper(RandomText(accounts::kOnlineKeyLength));
        return ExecuteGateway(app.gateway,
                              accounts::MarkOnlineStatement(app.clientIp, app.onlineKey, app.currentUserId));
    }
    return ExecuteGateway(app.gateway, accounts::MarkOfflineStatement(app.currentUserId));
}

Message messageFor(LogInOutcome outcome) {
    using namespace accounts::text;
    switch (outcome) {
    case LogInOutcome::AccountEmpty: return {Gbk(kLogInAccountEmpty), MessageIcon::Information, {}};
    case LogInOutcome::PasswordEmpty: return {Gbk(kLogInPasswordEmpty), MessageIcon::Information, {}};
    case LogInOutcome::WrongAccountOrPassword: return {Gbk(kLogInWrong), MessageIcon::Error, {}};
    case LogInOutcome::Frozen: return {Gbk(kLogInFrozen), MessageIcon::Error, {}};
    case LogInOutcome::Success: break;
    }
    return {};
}

} // namespace tk
