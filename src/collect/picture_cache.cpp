/*
 * Keeps product pictures in two bounded caches, each behind its own mutex. The memory cache pairs
 * a list ordered by use with a hash map from key to list position, so lookup, promotion and
 * eviction from the tail need no scan. The disk cache writes one file per address and keeps a
 * running byte total. That total is measured from the folder on first use, then adjusted on each
 * write and removal, and the oldest files by modification time go when it passes the bound.
 */
#include "collect/picture_cache.h"

#include "collect/export.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace tk {

std::optional<QImage> PictureMemoryCache::find(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    auto it = m_index.find(key);
    if (it == m_index.end()) return std::nullopt;
    // Moving the entry to the front marks it most recently used, and the iterator held in the
    // index stays valid.
    m_entries.splice(m_entries.begin(), m_entries, it->second);
    return it->second->image;
}

void PictureMemoryCache::put(const std::string& key, const QImage& image) {
    const std::lock_guard lock(m_mutex);
    if (auto it = m_index.find(key); it != m_index.end()) {
        m_bytes -= it->second->bytes;
        m_entries.erase(it->second);
        m_index.erase(it);
    }
    // Each entry is charged its pixels, its key and 64 bytes of overhead. An entry larger than the
    // whole bound is not kept, and any older image under that key is already gone.
    const qint64 size = image.sizeInBytes() + static_cast<qint64>(key.size()) + 64;
    if (size > m_maxBytes) return;
    m_entries.push_front({key, image, size});
    m_index[key] = m_entries.begin();
    m_bytes += size;
    // e.g. bound 1000 with two entries of 400: a third of 400 makes 1200, so the least recently
    // used goes and 800 remain.
    while (m_bytes > m_maxBytes && !m_entries.empty()) {
        m_bytes -= m_entries.back().bytes;
        m_index.erase(m_entries.back().key);
        m_entries.pop_back();
    }
}

void PictureMemoryCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_index.clear();
    m_bytes = 0;
}

qint64 PictureMemoryCache::bytes() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

size_t PictureMemoryCache::count() const {
    const std::lock_guard lock(m_mutex);
    return m_entries.size();
}

// ---------------------------------------------------------------------------------------------------------
PictureDiskCache::PictureDiskCache(QString folder, qint64 maxBytes) : m_folder(std::move(folder)), m_maxBytes(maxBytes) {}

QString PictureDiskCache::fileFor(const std::string& address) const {
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(address), QCryptographicHash::Sha256);
    // The name is the 64 hex digits of the SHA-256 of the address, so any address maps to a plain
    // file name.
    return m_folder + QLatin1Char('/') + QString::fromLatin1(hash.toHex());
}

void PictureDiskCache::scanOnce() {
    if (m_scanned) return;
    m_scanned = true;
    // Runs once, under the caller's lock: the folder is created, limited to its owner, and
    // measured.
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_bytes = 0;
    for (const QFileInfo& file : QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden)) m_bytes += file.size();
    if (m_bytes > m_maxBytes) trim();
}

std::optional<std::string> PictureDiskCache::find(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    scanOnce();
    QFile file(fileFor(address));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Read: the file is the newest again, the last to go.
    file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void PictureDiskCache::put(const std::string& address, const std::string& bytes) {
    const std::lock_guard lock(m_mutex);
    scanOnce();
    const QString path = fileFor(address);
    // Subtracting the old size keeps the total right when an address is written again.
    const qint64 before = QFileInfo(path).size(); // 0 when there is none
    if (!WriteWholeFile(path, bytes)) return;
    m_bytes += static_cast<qint64>(bytes.size()) - before;
    if (m_bytes > m_maxBytes) trim();
}

void PictureDiskCache::remove(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    scanOnce();
    const QFileInfo file(fileFor(address));
    const qint64 size = file.exists() ? file.size() : 0;
    // The total changes only when the file was really removed.
    if (size > 0 && QFile::remove(file.filePath())) m_bytes -= size;
}

qint64 PictureDiskCache::bytes() {
    const std::lock_guard lock(m_mutex);
    scanOnce();
    return m_bytes;
}

// Takes no lock of its own: it runs only from scanOnce and put, whose callers hold m_mutex.
void PictureDiskCache::trim() {
    // Sorted by time and then reversed, so the oldest modification comes first.
    QFileInfoList files = QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    // e.g. a bound of 256 MiB trims down to 192 MiB, leaving room before the next trim.
    const qint64 target = m_maxBytes / 4 * 3;
    for (const QFileInfo& file : files) {
        if (m_bytes <= target) break;
        const qint64 size = file.size();
        if (QFile::remove(file.filePath())) m_bytes -= size;
    }
}

QString DefaultPictureCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/taoke/pictures");
}

} // namespace tk
