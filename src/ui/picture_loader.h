#pragma once
// The pictures a list shows, loaded on workers a few at a time. The list says which pictures it wants now
// (the rows in view and a screen ahead, most wanted first); what it no longer wants and has not started is
// dropped. A picture arrives in the store's memory cache and the loader says so on the GUI thread.
#include "collect/picture_store.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tk {

class PictureLoader : public QObject {
    Q_OBJECT
public:
    explicit PictureLoader(std::shared_ptr<PictureStore> store = SharedPictureStore(), QObject* parent = nullptr);

    enum class State { Missing, Loading, Ready, Failed };
    // What there is of a picture now; the image when it is ready. Never waits.
    State state(const std::string& address, int size, QImage* image = nullptr);

    // The pictures wanted at size, most wanted first; queued ones not among them are dropped.
    void want(const std::vector<std::string>& addresses, int size);
    // One picture before everything queued (the preview's).
    void wantFirst(const std::string& address, int size);

    int inFlight() const { return static_cast<int>(m_inFlight.size()); }
    int queued() const { return static_cast<int>(m_queue.size()); }
    int started() const { return m_started; }
    PictureStore& store() { return *m_store; }

    static constexpr int kMostAtOnce = 6;

signals:
    // A picture was loaded or failed.
    void pictureDone(const QString& address, int size);

private:
    using Key = std::pair<std::string, int>;
    bool wanted(const Key& key);
    void startMore();
    std::shared_ptr<PictureStore> m_store;
    std::deque<Key> m_queue;
    std::set<Key> m_inFlight;
    int m_started = 0;
};

} // namespace tk
