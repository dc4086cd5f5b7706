#pragma once
#include <QString>

// The open platform: its settings dialog and a run from it on the collector tab. Returns the failures.
int SaveOpenApiScreens(const QString& dir);
