#include "ui/page_fetch.h"

#include "net/fetch_url.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <thread>

namespace tk {

std::string PageFetch::fetch(const std::string& url) {
    if (abandoned()) return {};
    // The worker owns what it shares with this waiter, so a waiter that leaves early leaves it safe.
    struct Job {
        std::string body;
        std::atomic<bool> done{false};
        QPointer<QEventLoop> loop;
    };
    auto job = std::make_shared<Job>();
    QEventLoop loop;
    job->loop = &loop;
    m_loop = &loop;
    std::shared_ptr<const std::atomic<bool>> flag = m_abandon;
    std::thread([job, url, flag] {
        job->body = FetchUrlAbandonable(url, flag);
        job->done = true;
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [job] {
                    if (job->loop) job->loop->quit();
                },
                Qt::QueuedConnection);
    }).detach();
    while (!job->done.load() && !abandoned()) {
        loop.exec();
        if (QCoreApplication::closingDown()) break;
    }
    m_loop = nullptr;
    return job->done.load() && !abandoned() ? job->body : std::string();
}

void PageFetch::abandon() {
    m_abandon->store(true);
    if (m_loop) m_loop->quit();
}

} // namespace tk
