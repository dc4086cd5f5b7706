#pragma once
#include <string>

namespace tk::gateway {

// Copies the database file `from` into `to` through SQLite's online backup, while the server may keep
// writing: the copy is one consistent snapshot. `from` is opened read-only and is never created; `to` is
// created or replaced. False with a reason in error on failure.
bool BackupDatabase(const std::string& from, const std::string& to, std::string& error);

} // namespace tk::gateway
