/*
 * Keeps the last collection run as a small JSON object in one file and reads it back. SaveLastRun
 * creates the folder and writes the five fields, and LoadLastRun reads them back by name, so an
 * absent or wrongly typed field keeps its default.
 */
#include "collect/last_run.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace tk {

std::string DefaultLastRunPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("last_run.json"))
        .toStdString();
}

LastRun LoadLastRun(const std::string& path) {
    LastRun run;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return run;
    // Text that is not a JSON object yields an empty object here, so every field falls back to
    // empty text, 0 or false instead of failing.
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    run.when = o.value("when").toString().toStdString();
    run.keyword = o.value("keyword").toString().toStdString();
    run.products = o.value("products").toInt();
    run.file = o.value("file").toString().toStdString();
    run.loginNeeded = o.value("loginNeeded").toBool();
    return run;
}

bool SaveLastRun(const LastRun& run, const std::string& path) {
    const QString target = QString::fromStdString(path);
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
    QJsonObject o;
    o["when"] = QString::fromStdString(run.when);
    o["keyword"] = QString::fromStdString(run.keyword);
    o["products"] = run.products;
    o["file"] = QString::fromStdString(run.file);
    o["loginNeeded"] = run.loginNeeded;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous record whole.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QJsonDocument(o).toJson());
    return file.commit();
}

// Uses the machine's local zone, unlike OpenApiTimestamp, which fixes its own offset.
std::string LastRunTimeNow() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

} // namespace tk
