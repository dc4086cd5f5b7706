#include "net/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tk {

namespace {
constexpr qint64 kInputLookMs = 10;

class Workers {
public:
    void run(std::function<void()> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // Every waiting worker may already be promised a job that came before this one.
        if (m_jobs.size() > m_idle) std::thread([this] { work(); }).detach();
        else m_wake.notify_one();
    }

private:
    void work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (!m_jobs.empty()) {
                std::function<void()> job = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                job();
                job = nullptr; // what the job holds goes before the worker waits again
                lock.lock();
            }
            ++m_idle;
            const bool woken = m_wake.wait_for(lock, std::chrono::seconds(30), [this] { return !m_jobs.empty(); });
            --m_idle;
            if (!woken) return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idle = 0; // workers waiting for a job
};
} // namespace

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

void RunOnWorker(std::function<void()> job) {
    // Never destroyed: workers still waiting or working at exit must find it there.
    static Workers* workers = new Workers;
    workers->run(std::move(job));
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
