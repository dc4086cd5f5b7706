#pragma once
// Where the client gets product pictures: the memory cache of decoded pictures, the disk cache of fetched
// bytes, and the fetch. A picture that failed is not asked for again for a few minutes, and after its one
// retry not at all in this process. Every call blocks and may run on any thread; the window runs them on
// workers.
#include "collect/picture_cache.h"
#include "collect/picture_decode.h"
#include "net/picture_fetch.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tk {

struct PictureStoreOptions {
    QString folder = DefaultPictureCacheFolder();
    qint64 diskBytes = 256LL * 1024 * 1024;
    qint64 memoryBytes = 64LL * 1024 * 1024;
    net::PictureFetchLimits limits;
    std::chrono::seconds retryAfter{180};
};

struct PictureBytes {
    std::string bytes;   // as fetched
    PictureType type = PictureType::Unknown;
    std::string failure; // empty when there are bytes
    bool ok() const { return failure.empty(); }
};

class PictureStore {
public:
    explicit PictureStore(PictureStoreOptions options = {});

    // The picture's bytes, from the disk cache or fetched (and kept there when they are a picture).
    PictureBytes bytes(const std::string& address, const std::atomic<bool>* abandon = nullptr);
    // The picture scaled to fit size x size: from memory, or decoded from bytes(). Null when there is none;
    // failure (when given) says why. Every failure writes one line to the log.
    QImage picture(const std::string& address, int size, std::string* failure = nullptr);
    // From memory only; never waits.
    std::optional<QImage> cached(const std::string& address, int size);
    // True while a failed picture is not to be asked for.
    bool resting(const std::string& address);
    // Pictures fetched from their servers (not from the disk cache) by this store.
    int fetches() const { return m_fetches.load(); }

    PictureMemoryCache& memory() { return m_memory; }
    PictureDiskCache& disk() { return m_disk; }
    const PictureStoreOptions& options() const { return m_options; }

private:
    void failed(const std::string& address, const std::string& why);
    struct Failure {
        std::chrono::steady_clock::time_point when;
        int times = 0;
    };
    PictureStoreOptions m_options;
    PictureMemoryCache m_memory;
    PictureDiskCache m_disk;
    std::mutex m_failuresMutex;
    std::unordered_map<std::string, Failure> m_failures;
    std::atomic<int> m_fetches{0};
};

// The process's store, on the user's cache folder; made on first use.
std::shared_ptr<PictureStore> SharedPictureStore();

// The picture the list shows in its rows and the preview, in pixels.
inline constexpr int kThumbnailSize = 56;
inline constexpr int kPreviewSize = 400;
inline constexpr int kSheetThumbnailSize = 80;

} // namespace tk
