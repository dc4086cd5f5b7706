/*
 * Resolves the test programs' paths from build-time macros, empty when a macro is absent, and
 * gives the process private XDG folders and a working directory.
 */
#include "support/paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace tk::test {
#ifdef TEST_BIN_TAOKE_GATEWAY
std::string gatewayBinary() { return TEST_BIN_TAOKE_GATEWAY; }
#else
std::string gatewayBinary() { return {}; }
#endif
#ifdef TEST_BIN_SAMPLE_SEARCH
std::string sampleSearchBinary() { return TEST_BIN_SAMPLE_SEARCH; }
#else
std::string sampleSearchBinary() { return {}; }
#endif
#ifdef TEST_BIN_TAOKE_CLI
std::string cliBinary() { return TEST_BIN_TAOKE_CLI; }
#else
std::string cliBinary() { return {}; }
#endif
#ifdef TEST_BIN_TAOKE
std::string clientBinary() { return TEST_BIN_TAOKE; }
#else
std::string clientBinary() { return {}; }
#endif
// TEST_SOURCE_DIR has no fallback, so it must be defined for this file to compile.
std::string sourceDir() { return TEST_SOURCE_DIR; }

void UseOwnFolders() {
    // Function-local static: one directory per process, made on the first call and reused by later
    // calls. When it cannot be made, nothing is changed.
    static QTemporaryDir root; // removed at exit
    if (!root.isValid()) return;
    const QDir dir(root.path());
    for (const char* name : {"data", "config", "cache", "work"}) dir.mkpath(QLatin1String(name));
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    QDir::setCurrent(dir.filePath(QStringLiteral("work")));
}
} // namespace tk::test
