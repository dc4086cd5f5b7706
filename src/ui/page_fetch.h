#pragma once
// A search page fetched on a worker while the windows keep answering, which the user may give up at once.
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>

class QEventLoop;

namespace tk {

class PageFetch {
public:
    // The body, or empty text when the fetch was abandoned (then without waiting for the worker, which ends
    // on its own at curl's next progress call).
    std::string fetch(const std::string& url);
    void abandon();
    bool abandoned() const { return m_abandon->load(); }

private:
    std::shared_ptr<std::atomic<bool>> m_abandon = std::make_shared<std::atomic<bool>>(false);
    QPointer<QEventLoop> m_loop;
};

} // namespace tk
