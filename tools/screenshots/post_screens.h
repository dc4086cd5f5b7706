#pragma once
#include <QString>

// The promotion texts: the template dialog on a collected product, and the closing message of a batch.
// Returns the failures.
int SavePostScreens(const QString& dir);
