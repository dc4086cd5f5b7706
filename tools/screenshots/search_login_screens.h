#pragma once
#include <QString>

// The search service's log-in: the collector stopped by a refusal, the log-in state and card, the log-in
// browser. Returns the number of shots that failed.
int SaveSearchLoginScreens(const QString& dir);
