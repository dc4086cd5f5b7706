/*
 * Runs one heartbeat check of whether this client still holds its account's online key, and turns
 * each result into what the window should do. CheckOnline produces an OnlineCheck and messageFor
 * maps it to a message. HeartbeatDecision::onCheck combines these with the header's predicates
 * into a HeartbeatStep, and ends the client at most once.
 */
#include "accounts/heartbeat.h"

#include "accounts/account_sql.h"
#include "accounts/account_texts.h"
#include "app/internet_check.h"
#include "app/client_log.h"
#include "text/encoding.h"

namespace tk {

using accounts::kColOnlineKey;

OnlineCheck CheckOnline(const AppState& app) {
    // The network is checked first, so a lost connection is reported as NetworkGone rather than as
    // a missing row.
    if (!InternetAvailable(app.settings.probeUrl)) return OnlineCheck::NetworkGone;
    const ResultTable row = QueryGateway(app.gateway, accounts::UserByIdQuery(app.currentUserId));
    if (RowCount(row) != 1) return OnlineCheck::NoSingleRow;
    const std::string key = CellText(row, kColOnlineKey, 1);
    if (key.empty()) return OnlineCheck::KeyEmpty;
    return key == app.onlineKey ? OnlineCheck::KeyEqual : OnlineCheck::KeyDifferent;
}

Message messageFor(OnlineCheck check) {
    using namespace accounts::text;
    switch (check) {
    case OnlineCheck::NetworkGone: return {Gbk(kNetworkGone), MessageIcon::None, {}};
    case OnlineCheck::NoSingleRow: return {Gbk(kServerFailed), MessageIcon::None, {}};
    case OnlineCheck::KeyEmpty: return {Gbk(kKeyEmpty), MessageIcon::Error, Gbk(kKeyEmptyCaption)};
    case OnlineCheck::KeyDifferent: return {Gbk(kKeyDifferent), MessageIcon::Error, Gbk(kKeyDifferentCaption)};
    case OnlineCheck::KeyEqual: break;
    }
    return {};
}

HeartbeatStep HeartbeatDecision::onCheck(OnlineCheck check) {
    HeartbeatStep step;
    // Once one check has ended the client, every later result gets the default Ignore step.
    if (m_ending) return step;
    if (KeepsRunning(check)) {
        step.kind = HeartbeatStep::Kind::Rearm;
        return step;
    }
    m_ending = true;
    qCInfo(lcAccounts) << "heartbeat ends the client, check" << static_cast<int>(check);
    step.kind = HeartbeatStep::Kind::End;
    step.message = messageFor(check);
    step.messageOwnedByMainWindow = MessageOwnedByMainWindow(check);
    step.clearOnlineFlag = ClearsOnlineFlag(check);
    return step;
}

} // namespace tk
