#include "net/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

namespace tk {

namespace {
constexpr qint64 kInputLookMs = 10;
}

bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PumpPendingInput() {
    if (!OnGuiThread()) return;
    // Qt cannot tell cheaply whether input is waiting; looking every few milliseconds answers the user as soon
    // as an eye can see, where looking before every row of a page cost more than reading the page.
    static QElapsedTimer sinceLastLook;
    if (sinceLastLook.isValid() && sinceLastLook.elapsed() < kInputLookMs) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sinceLastLook.start();
}

void WaitPumping(int ms) {
    if (ms < 0) ms = 0;
    if (!OnGuiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tk
