/*
 * Runs the client's start-up sequence through a BootstrapView: internet check, gateway connect, a
 * Setup row read with retries, then the version gate. Each waiting step is followed by a viewGone
 * check, so a closed window ends the sequence as Abandoned without further messages. Once the
 * Setup row arrives, its values are copied into AppState.
 */
#include "app/bootstrap.h"

#include "app/client_log.h"

#include "app/internet_check.h"
#include "net/pump.h"
#include "text/encoding.h"
#include "text/numbers.h"

#include <limits>

namespace tk {

std::string OfflineMessageText() {
    // Converted to GBK once, on first call, then returned as a copy.
    static const std::string text = Gbk("连接服务器失败，请稍后重试");
    return text;
}

std::string OutdatedMessageText() {
    static const std::string text = Gbk("当前版本不是最新版本，请立刻更新");
    return text;
}

namespace {
int clampToInt(int64_t v) {
    // Saturate rather than wrap, so that a large non-zero switch never turns into 0.
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
} // namespace

BootstrapOutcome bootstrap(AppState& app, BootstrapView& view) {
    const ClientSettings& s = app.settings;
    // Every step below waits while events flow, and the window may be closed during any of them.
    while (true) {
        const bool online = InternetAvailable(s.probeUrl);
        if (view.viewGone()) return BootstrapOutcome::Abandoned;
        if (!online) {
            qCWarning(lcApp) << "start-up: the internet check got no answer";
            view.showMessage(Message{OfflineMessageText(), MessageIcon::None, {}});
            return BootstrapOutcome::Offline;
        }
        // Each pass connects afresh and replaces app.gateway before querying Setup.
        app.gateway = ConnectGateway(app, s.gatewayBase, s.gatewayPage, s.gatewaySymbols, 1, 1);
        if (view.viewGone()) return BootstrapOutcome::Abandoned;
        app.lastResult = QueryGateway(app.gateway, kSetupQuery);
        if (view.viewGone()) return BootstrapOutcome::Abandoned;
        // Only exactly one row ends the loop; zero or several rows wait kBootstrapRetryMs (3000
        // ms) and start again from the internet check.
        if (RowCount(app.lastResult) == 1) break;
        qCInfo(lcApp) << "start-up: no settings row from the gateway, trying again in" << kBootstrapRetryMs << "ms";
        WaitPumping(kBootstrapRetryMs);
        if (view.viewGone()) return BootstrapOutcome::Abandoned;
    }
    view.hideConnectionPicture();
    app.productName = view.nameLabelCaption();
    // The Setup values are stored before the version gate, so an outdated client still holds them.
    app.latestVersion = CellText(app.lastResult, kSetupLatestVersionColumn, 1);
    app.downloadUrl = CellText(app.lastResult, kSetupDownloadUrlColumn, 1);
    app.noticeSwitch = clampToInt(TextToInt64(CellText(app.lastResult, kSetupNoticeSwitchColumn, 1)));
    app.noticeText = CellText(app.lastResult, kSetupNoticeTextColumn, 1);
    // This is an exact string comparison, so any difference from kRunningVersion, newer or older,
    // counts as outdated.
    if (app.latestVersion != kRunningVersion) {
        qCInfo(lcApp) << "start-up: version" << kRunningVersion << "is outdated, latest"
                      << QString::fromStdString(app.latestVersion);
        view.showMessage(Message{OutdatedMessageText(), MessageIcon::Information, {}});
        return BootstrapOutcome::Outdated;
    }
    return BootstrapOutcome::Ready;
}

} // namespace tk
