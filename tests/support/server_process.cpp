/*
 * Runs a server program as a child process for one test and learns where it listens. start()
 * launches it and reads its standard output line by line until a line holds an IPv4 address with a
 * port, then keeps that address and port. stop() kills the child and drops the QProcess; start()
 * and the destructor both call it first, so one object holds at most one child. tempPath() hands
 * out numbered file names inside one temporary folder shared by the whole run.
 */
#include "support/server_process.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tk::test {

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::string& program, const QStringList& args, int timeoutMs,
                          const std::string& errorFile) {
    stop();
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is appended to the file rather than kept in the pipe, so
    // readAllStandardError() below returns nothing in this case.
    if (!errorFile.empty()) m_proc->setStandardErrorFile(QString::fromStdString(errorFile), QIODevice::Append);
    m_proc->setProgram(QString::fromStdString(program));
    m_proc->setArguments(args);
#ifdef __linux__
    // The server goes with the process that started it even when that one dies without its destructors (a
    // crash, an abort, an exit from inside a library), instead of holding its port for the next run.
    m_proc->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    m_proc->start();
    if (!m_proc->waitForStarted(timeoutMs)) {
        m_error = "could not start " + program;
        return false;
    }
    static const QRegularExpression addr(R"(((?:\d+\.){3}\d+):(\d+))");
    QByteArray seen;
    while (true) {
        // Each wait gets the full timeout again, so a program that keeps printing lines with no
        // address can be waited on longer than timeoutMs in total. A wait returns false when
        // nothing arrives in time or the child exits.
        if (m_proc->canReadLine() || m_proc->waitForReadyRead(timeoutMs)) {
            while (m_proc->canReadLine()) {
                QByteArray line = m_proc->readLine();
                // Every line read is kept so the failure message can show what the program did
                // print.
                seen += line;
                auto m = addr.match(QString::fromUtf8(line));
                if (m.hasMatch()) {
                    m_hostPort = m.captured(0).toStdString();
                    m_port = m.captured(2).toInt();
                    return true;
                }
            }
            // A partial line with no newline stays buffered: canReadLine() is false, so the next
            // pass waits for more output.
            continue;
        }
        m_error = "no address line from " + program + ": " + seen.toStdString() +
                  m_proc->readAllStandardError().toStdString();
        return false;
    }
}

void ServerProcess::stop() {
    if (!m_proc) return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->kill();
        // On Unix kill() sends SIGKILL, so the child gets no chance to clean up; the wait is
        // capped at five seconds.
        m_proc->waitForFinished(5000);
    }
    m_proc.reset();
}

bool ServerProcess::running() const { return m_proc && m_proc->state() == QProcess::Running; }

std::string tempPath(const std::string& name) {
    static QTemporaryDir dir;
    static std::atomic<int> counter{0};
    // The counter makes names unique even for the same name or concurrent callers: the first call
    // with "a.txt" gives "1-a.txt", the next "2-a.txt". The folder is created on the first call
    // and lives until the program ends.
    return QDir(dir.path()).filePath(QString::number(++counter) + "-" + QString::fromStdString(name)).toStdString();
}

} // namespace tk::test
