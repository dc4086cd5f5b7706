#pragma once
#include <QString>

// The 商品库 tab over a library that five days of sample-search runs filled: the tab with a product's history,
// the filters in use, and 清理's question. Returns the number of shots that failed.
int SaveLibraryScreens(const QString& dir);
