#pragma once
#include "collect/collection.h"
#include "collect/export.h"
#include "commands.h"
#include "library/product_library.h"

#include <optional>
#include <string>

namespace tk::cli {

// collect's library flags: --no-library, --library FILE (library.db in the data folder by default).
struct LibraryFlags {
    bool off = false;
    std::optional<std::string> path;
};
LibraryFlags takeLibraryFlags(Args& args, bool* missing);
// The hook that keeps a collect run's pages in the library; what the library has to say goes to stderr.
PageKeeper keepCollectInLibrary(const LibraryFlags& flags, int source, const SearchConditions& conditions);

// collect's --columns list ("title,price,…") as export ticks; false with the unknown name in error.
bool columnChoice(const std::string& list, ExportChoice& choice, std::string& error); // collect_command.cpp

} // namespace tk::cli
