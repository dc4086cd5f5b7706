#pragma once
#include <QString>

// The product list with pictures: thumbnails, a placeholder still loading and 无图 in one list, and the
// preview with its small pictures. Returns the failures.
int SavePictureScreens(const QString& dir);
