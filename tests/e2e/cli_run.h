#pragma once
// One taoke-cli run for the end-to-end tests, with the data and config folders under a home of the test's own.
#include "support/paths.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace tk::test {

struct CliResult {
    int exit = -1; // -1: it did not end within a minute
    std::string out, err;
};

inline CliResult RunCli(const QString& home, const QStringList& args, const QStringList& environment = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(QString::fromStdString(cliBinary()), args);
    CliResult r;
    if (!p.waitForFinished(60000)) return r;
    r.exit = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

} // namespace tk::test
