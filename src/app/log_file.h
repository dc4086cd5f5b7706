#pragma once
#include <QString>

#include <cstdint>

// The client's log file, for support: the taoke.* categories (info and up) go to <data folder>/taoke.log, which
// is rotated to taoke.log.1 .. taoke.log.N once it passes its size cap, so the whole never outgrows
// (N + 1) x cap. Secrets never reach it: the code does not log them, and every line is scrubbed once more.
namespace tk {

struct LogFileOptions {
    QString directory;                 // empty: the user's data folder (QStandardPaths::AppDataLocation)
    int64_t maxBytes = 512 * 1024;     // per file
    int keptFiles = 3;                 // rotated files kept besides the current one
};

// Installs the handler for the rest of the process; messages still reach the handler that was there before
// (stderr). Returns the log file's path, empty when the folder cannot be made (then nothing is written).
QString InstallLogFile(const LogFileOptions& options = {});
// Puts the previous handler back and closes the file.
void RemoveLogFile();

// The line with the value after a password, key or cookie marker masked, e.g. "pwd=abc&x=1" -> "pwd=***&x=1".
QString ScrubSecrets(const QString& line);

} // namespace tk
