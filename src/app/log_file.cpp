#include "app/log_file.h"

#include "app/client_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

Q_LOGGING_CATEGORY(lcApp, "taoke.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAccounts, "taoke.accounts", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCollect, "taoke.collect", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "taoke.update", QtInfoMsg)

namespace tk {
namespace {

struct LogSink {
    std::recursive_mutex lock; // recursive: a warning raised while writing comes back here
    LogFileOptions options;
    QString path;
    QFile file;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

LogSink& sink() {
    static LogSink* s = new LogSink; // never freed: messages may come from threads still running at exit
    return *s;
}

const char* levelName(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
    }
    return "?";
}

// The one place the log file is opened: created owner-only (never created wider and narrowed after), and an
// older file of a wider mode narrowed. The log names accounts and addresses.
bool openLogFile(LogSink& s) {
    s.file.close();
    s.file.setFileName(s.path);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, ownerOnly)) return false;
    s.file.setPermissions(ownerOnly);
    return true;
}

// taoke.log -> taoke.log.1 -> ... -> taoke.log.N; the oldest falls off.
void rotate(LogSink& s) {
    s.file.close();
    const int kept = std::max(0, s.options.keptFiles);
    QFile::remove(s.path + QLatin1Char('.') + QString::number(kept));
    for (int i = kept - 1; i >= 1; --i)
        QFile::rename(s.path + QLatin1Char('.') + QString::number(i), s.path + QLatin1Char('.') + QString::number(i + 1));
    if (kept > 0) QFile::rename(s.path, s.path + QStringLiteral(".1"));
    else QFile::remove(s.path);
    openLogFile(s);
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    LogSink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.previous) s.previous(type, context, message);
    const char* category = context.category ? context.category : "default";
    // Only the client's own categories: Qt's chatter is not what support needs.
    if (!s.file.isOpen() || qstrncmp(category, "taoke.", 6) != 0) return;
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                         QLatin1String(levelName(type)) + QLatin1Char(' ') + QLatin1String(category) +
                         QStringLiteral(": ") + ScrubSecrets(message) + QLatin1Char('\n');
    const QByteArray bytes = line.toUtf8();
    if (s.file.size() > 0 && s.file.size() + bytes.size() > s.options.maxBytes) rotate(s);
    // A single line longer than the cap is cut, so that no file outgrows it.
    s.file.write(bytes.left(static_cast<qsizetype>(std::max<int64_t>(1, s.options.maxBytes))));
    s.file.flush();
}

} // namespace

QString ScrubSecrets(const QString& line) {
    // A marker, "=" or ":" and the value, quoted (as in a statement) or up to the next separator. Cookie lines
    // lose everything after the colon.
    static const QRegularExpression pairs(
        QStringLiteral(R"(((?:password|passwd|pwd|pass|zxkey|onlinekey|key|secret|token|session)`?\s*[=:]\s*)(?:'[^']*'?|"[^"]*"?|[^\s&;,'"]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression cookies(QStringLiteral(R"(((?:set-)?cookie\s*:\s*).*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out = line;
    out.replace(cookies, QStringLiteral("\\1***"));
    out.replace(pairs, QStringLiteral("\\1***"));
    return out;
}

QString InstallLogFile(const LogFileOptions& options) {
    LogSink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.options = options;
    QString directory = options.directory;
    if (directory.isEmpty()) directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (directory.isEmpty() || !QDir().mkpath(directory)) return {};
    s.path = QDir(directory).filePath(QStringLiteral("taoke.log"));
    if (!openLogFile(s)) return {};
    if (!s.installed) {
        s.previous = qInstallMessageHandler(writeLine);
        s.installed = true;
    }
    return s.path;
}

void RemoveLogFile() {
    LogSink& s = sink();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (s.installed) qInstallMessageHandler(s.previous);
    s.installed = false;
    s.previous = nullptr;
    s.file.close();
}

} // namespace tk
