/*
 * Fetches one URL on a worker while events keep flowing. abandon() sets a shared flag and quits
 * the registered loop, so the wait ends at once.
 */
#include "ui/page_fetch.h"

#include "net/fetch_url.h"
#include "ui/page_kit.h"

namespace tk {

std::string PageFetch::fetch(const std::string& url) {
    if (abandoned()) return {};
    // This is a copy of the shared flag, so the worker's closure keeps it alive on its own.
    std::shared_ptr<const std::atomic<bool>> flag = m_abandon;
    std::string body = page::OnWorkerPumping<std::string>([url, flag] { return FetchUrlAbandonable(url, flag); },
                                                          [this] { return abandoned(); }, &m_loop);
    return abandoned() ? std::string() : body;
}

void PageFetch::abandon() {
    m_abandon->store(true);
    if (m_loop) m_loop->quit();
}

} // namespace tk
