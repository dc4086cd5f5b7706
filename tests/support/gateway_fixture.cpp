/*
 * Starts and stops a taoke-gateway child process through ServerProcess and runs its one-shot admin
 * commands, both against the database path fixed at construction. start() builds the serve command
 * line with a loopback listen address and appends the caller's flags after it. Failures leave a
 * message in m_error; a failed start adds the server log to it.
 */
#include "support/gateway_fixture.h"

#include "support/paths.h"

#include <QFile>
#include <QProcess>

namespace tk::test {

GatewayFixture::GatewayFixture() : GatewayFixture(tempPath("gateway.db")) {}

GatewayFixture::GatewayFixture(const std::string& dbPath) : m_dbPath(dbPath), m_logPath(tempPath("gateway.log")) {}

GatewayFixture::~GatewayFixture() { stop(); }

bool GatewayFixture::start(const QStringList& extraArgs) {
    const std::string program = gatewayBinary();
    if (program.empty()) {
        m_error = "taoke-gateway was not built";
        return false;
    }
    // Port 0 leaves the port to the gateway; extra flags come after these defaults so that a
    // repeated --listen can replace it.
    QStringList args{"serve", "--db", QString::fromStdString(m_dbPath), "--listen", "127.0.0.1:0"};
    args += extraArgs;
    if (!m_server.start(program, args, 10000, m_logPath)) {
        m_error = m_server.error() + log();
        return false;
    }
    return true;
}

void GatewayFixture::stop() { m_server.stop(); }

bool GatewayFixture::admin(const QStringList& args, std::string* output) {
    QProcess proc;
    proc.setProgram(QString::fromStdString(gatewayBinary()));
    // --db goes after the caller's arguments, so every admin command acts on this fixture's file.
    proc.setArguments(args + QStringList{"--db", QString::fromStdString(m_dbPath)});
    proc.start();
    // Allows 10 s to start and 30 s to finish; on either timeout the process is killed and reaped
    // before returning false.
    if (!proc.waitForStarted(10000) || !proc.waitForFinished(30000)) {
        proc.kill();
        proc.waitForFinished(5000);
        m_error = "taoke-gateway admin command did not finish";
        return false;
    }
    // Output is filled even when the command then fails.
    if (output) *output = proc.readAllStandardOutput().toStdString();
    if (proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        m_error = proc.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

std::string GatewayFixture::log() const {
    QFile file(QString::fromStdString(m_logPath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

QStringList GatewayFixture::generousLimits() {
    return {"--guess-limit",    "1000",  "--guess-limit-per-address", "10000",
            "--register-limit", "10000", "--exists-limit",             "10000"};
}

} // namespace tk::test
