/*
 * Serves product pictures through three layers: decoded images in the memory cache keyed by size
 * and address, fetched bytes in the disk cache, and network fetches. bytes() checks the disk, then
 * the failure record, then fetches, and stores only bytes whose signature names a picture.
 * picture() adds the memory lookup and decoding on top of bytes(). Failures are recorded per
 * address with a time and a count, which resting() consults before any fetch.
 */
#include "collect/picture_store.h"

#include "app/client_log.h"
#include "net/curl_engine.h"

namespace tk {

namespace {
// Failures remembered at most; past it the oldest are forgotten (a list of a hundred thousand broken pictures
// costs no more than this).
constexpr size_t kMostFailuresKept = 20000;

// e.g. size 56 and address A give "56 A", so each size of one picture is its own entry.
std::string memoryKey(const std::string& address, int size) { return std::to_string(size) + ' ' + address; }
} // namespace

PictureStore::PictureStore(PictureStoreOptions options)
    : m_options(std::move(options)), m_memory(m_options.memoryBytes), m_disk(m_options.folder, m_options.diskBytes) {}

bool PictureStore::resting(const std::string& address) {
    const std::lock_guard lock(m_failuresMutex);
    auto it = m_failures.find(address);
    // e.g. with the default 180 seconds, a picture failing at 0 s rests until 180 s; if the retry
    // then fails too, times becomes 2 and the picture rests for good.
    if (it == m_failures.end()) return false;
    // One retry after the rest, then never again in this process.
    return it->second.times >= 2 || std::chrono::steady_clock::now() - it->second.when < m_options.retryAfter;
}

void PictureStore::failed(const std::string& address, const std::string& why) {
    qCWarning(lcCollect).noquote() << "picture" << net::LoggableAddress(address) << "not shown:"
                                   << QString::fromStdString(why);
    const std::lock_guard lock(m_failuresMutex);
    // At the limit, a new address evicts the entry with the earliest time, found by a linear scan;
    // an address already recorded only updates its record.
    if (m_failures.size() >= kMostFailuresKept && !m_failures.count(address)) {
        auto oldest = m_failures.begin();
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it)
            if (it->second.when < oldest->second.when) oldest = it;
        m_failures.erase(oldest);
    }
    Failure& f = m_failures[address];
    f.when = std::chrono::steady_clock::now();
    ++f.times;
}

PictureBytes PictureStore::bytes(const std::string& address, const std::atomic<bool>* abandon) {
    PictureBytes out;
    if (std::optional<std::string> kept = m_disk.find(address)) {
        out.type = SniffPicture(*kept);
        if (out.type != PictureType::Unknown) {
            out.bytes = std::move(*kept);
            return out;
        }
        // Kept bytes that are no picture are dropped and fetched again below.
        m_disk.remove(address);
    }
    if (resting(address)) {
        out.failure = "failed before";
        return out;
    }
    ++m_fetches;
    net::PictureFetchResult fetched = net::FetchPicture(address, m_options.limits, abandon);
    if (!fetched.ok()) {
        out.failure = fetched.failure;
        // A fetch given up through abandon is not counted as the picture's failure, so it starts
        // no rest.
        if (!(abandon && abandon->load())) failed(address, out.failure);
        return out;
    }
    out.type = SniffPicture(fetched.bytes);
    if (out.type == PictureType::Unknown) {
        out.failure = "not a picture (JPEG, PNG, GIF or WebP), whatever its type said";
        failed(address, out.failure);
        return out;
    }
    m_disk.put(address, fetched.bytes);
    out.bytes = std::move(fetched.bytes);
    return out;
}

std::optional<QImage> PictureStore::cached(const std::string& address, int size) {
    return m_memory.find(memoryKey(address, size));
}

QImage PictureStore::picture(const std::string& address, int size, std::string* failure) {
    if (std::optional<QImage> kept = cached(address, size)) return *kept;
    // Called without abandon, so this fetch runs to its end.
    PictureBytes got = bytes(address);
    if (!got.ok()) {
        if (failure) *failure = got.failure;
        return {};
    }
    DecodedPicture decoded = DecodeProductPicture(got.bytes, QSize(size, size));
    if (decoded.image.isNull()) {
        // Bytes that do not decode are not kept for the next start either.
        m_disk.remove(address);
        // Recording the failure here makes a picture that will not decode rest like a failed
        // fetch.
        failed(address, decoded.failure);
        if (failure) *failure = decoded.failure;
        return {};
    }
    m_memory.put(memoryKey(address, size), decoded.image);
    return decoded.image;
}

std::shared_ptr<PictureStore> SharedPictureStore() {
    // A function-local static: made once, with thread-safe initialization, and shared by every
    // caller.
    static std::shared_ptr<PictureStore> store = std::make_shared<PictureStore>();
    return store;
}

} // namespace tk
