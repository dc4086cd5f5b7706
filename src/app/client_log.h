#pragma once
#include <QLoggingCategory>

// The client floor's log categories (the gateway client's own, taoke.gateway, is in gateway/gateway_log.h).
// Nothing logged here names a password, an online key or a cookie value.
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // taoke.app: start-up
Q_DECLARE_LOGGING_CATEGORY(lcAccounts) // taoke.accounts: log-in, heartbeat endings
Q_DECLARE_LOGGING_CATEGORY(lcCollect)  // taoke.collect: collection runs and exports
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // taoke.update: version checks and downloads
