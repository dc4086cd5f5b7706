#pragma once
// The two caches of product pictures: decoded pictures in memory, and the fetched bytes on disk so that the
// next run and the next start show them at once. Both are bounded and both are safe to use from any thread.
#include <QImage>
#include <QString>

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tk {

// Decoded pictures by key, the least recently used going first once their pixels pass the bound.
class PictureMemoryCache {
public:
    explicit PictureMemoryCache(qint64 maxBytes) : m_maxBytes(maxBytes) {}
    std::optional<QImage> find(const std::string& key);
    void put(const std::string& key, const QImage& image);
    void clear();
    qint64 bytes() const;
    size_t count() const;

private:
    struct Entry {
        std::string key;
        QImage image;
        qint64 bytes;
    };
    mutable std::mutex m_mutex;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

// Fetched bytes as files in one folder, named by a hash of their address. When the files pass the bound the
// oldest go (a read makes a file new again) until they take three quarters of it.
class PictureDiskCache {
public:
    PictureDiskCache(QString folder, qint64 maxBytes);
    std::optional<std::string> find(const std::string& address);
    void put(const std::string& address, const std::string& bytes);
    void remove(const std::string& address);
    qint64 bytes();
    const QString& folder() const { return m_folder; }
    QString fileFor(const std::string& address) const;

private:
    void scanOnce();
    void trim();
    std::mutex m_mutex;
    QString m_folder;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    bool m_scanned = false;
};

// ~/.cache/taoke/pictures (the user's cache folder).
QString DefaultPictureCacheFolder();

} // namespace tk
