#pragma once
#include <QLoggingCategory>

// The net floor's log category: why a transport answered its caller with nothing.
Q_DECLARE_LOGGING_CATEGORY(lcNet)
