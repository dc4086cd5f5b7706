#pragma once
#include <QLoggingCategory>

// The gateway client's log category: connects and their clocks. It sits at the bottom of the client floor, under
// the categories of app/client_log.h, so that the gateway client needs nothing from above it. Nothing logged here
// names a password, an online key or a cookie value.
Q_DECLARE_LOGGING_CATEGORY(lcGateway) // taoke.gateway
