/*
 * Keeps a queue of (address, size) keys and a set of keys in flight, and runs at most kMostAtOnce
 * store loads on workers. want replaces the queued keys of one size, and wantFirst puts one key in
 * front. Each finished load comes back on the GUI thread, frees its slot, emits pictureDone and
 * starts the next queued key.
 */
#include "ui/picture_loader.h"

#include "ui/page_kit.h"

#include <algorithm>

namespace tk {

PictureLoader::PictureLoader(std::shared_ptr<PictureStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {}

PictureLoader::State PictureLoader::state(const std::string& address, int size, QImage* image) {
    // An empty address can never load, so it counts as failed.
    if (address.empty()) return State::Failed;
    if (std::optional<QImage> kept = m_store->cached(address, size)) {
        if (image) *image = std::move(*kept);
        return State::Ready;
    }
    const Key key{address, size};
    // A key counts as loading when it is either running or still queued.
    if (m_inFlight.count(key) || std::find(m_queue.begin(), m_queue.end(), key) != m_queue.end()) return State::Loading;
    // Once the store reports the address as resting, its load is reported as Failed.
    return m_store->resting(address) ? State::Failed : State::Missing;
}

bool PictureLoader::wanted(const Key& key) {
    // A key is worth queueing only if it has an address and is not running, cached or resting.
    return !key.first.empty() && !m_inFlight.count(key) && !m_store->cached(key.first, key.second) &&
           !m_store->resting(key.first);
}

void PictureLoader::want(const std::vector<std::string>& addresses, int size) {
    // Pictures of other sizes asked for first (the preview's) keep their place in front.
    std::deque<Key> queue;
    for (const Key& key : m_queue)
        if (key.second != size) queue.push_back(key);
    std::set<std::string> seen;
    for (const std::string& address : addresses) {
        const Key key{address, size};
        // seen keeps only an address's first place, so ["a","b","a"] queues a then b.
        if (seen.insert(address).second && wanted(key)) queue.push_back(key);
    }
    m_queue = std::move(queue);
    startMore();
}

void PictureLoader::wantFirst(const std::string& address, int size) {
    const Key key{address, size};
    // Any earlier place of the key is removed first, so the key never sits in the queue twice.
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), key), m_queue.end());
    if (!wanted(key)) return;
    m_queue.push_front(key);
    startMore();
}

void PictureLoader::startMore() {
    while (static_cast<int>(m_inFlight.size()) < kMostAtOnce && !m_queue.empty()) {
        const Key key = m_queue.front();
        m_queue.pop_front();
        m_inFlight.insert(key);
        ++m_started;
        // The worker's success flag is ignored. Loaded or failed, the key leaves m_inFlight, and
        // state() then reads the outcome from the store.
        page::RunThenOnGuiThread(
            this, [store = m_store, key] { return !store->picture(key.first, key.second).isNull(); },
            [key](PictureLoader& loader, bool) {
                loader.m_inFlight.erase(key);
                emit loader.pictureDone(QString::fromStdString(key.first), key.second);
                loader.startMore();
            });
    }
}

} // namespace tk
