/*
 * Fetches the main pictures of many product rows in parallel, then either writes them into a
 * folder or encodes them as spreadsheet thumbnails. ForEachPicture hands out row indices from a
 * shared counter to the caller's thread and further threads, up to kPictureFetchWidth in all, and
 * runs each job outside any lock. SaveProductPictures takes turns only for naming and writing,
 * behind its own mutex. SheetThumbnails lets each job write to its own slot. Both go through
 * PictureStore, so pictures it already holds come back without a fetch.
 */
#include "collect/picture_batch.h"

#include "collect/export.h"
#include "text/encoding.h"

#include <QDir>
#include <QFile>

#include <mutex>
#include <thread>

namespace tk {

namespace {
// Runs job(i) for every i below count on up to kPictureFetchWidth threads, in order of i.
void ForEachPicture(int count, const std::function<void(int)>& job, const PictureProgress& progress,
                    const std::atomic<bool>* stop) {
    std::atomic<int> next{0};
    std::mutex progressMutex;
    int done = 0;
    auto worker = [&] {
        // Each worker claims the next unclaimed index, and count 0 makes the first claim fail so
        // nothing runs. Stop is checked before each job: a job already started finishes, and
        // indices claimed after the stop are never run.
        for (int i = next++; i < count; i = next++) {
            if (stop && stop->load()) return;
            job(i);
            const std::lock_guard lock(progressMutex);
            ++done;
            if (progress) progress(done, count);
        }
    };
    std::vector<std::thread> threads;
    // The caller's thread is one of the workers, so count 3 starts 2 threads and count 0 or 1
    // starts none.
    for (int t = 1; t < std::min(count, kPictureFetchWidth); ++t) threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads) t.join();
}

// An item id fit for a file name: digits and ASCII letters only.
bool plainName(const std::string& id) {
    // Accepts 1 to 64 ASCII letters or digits only, so the name can hold no path separator or dot.
    if (id.empty() || id.size() > 64) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c)) return false;
    return true;
}

bool sameBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    // A size mismatch answers without reading the file.
    if (!file.open(QIODevice::ReadOnly) || file.size() != static_cast<qint64>(bytes.size())) return false;
    return file.readAll() == QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
} // namespace

PictureSaveSummary SaveProductPictures(const std::vector<ProductRecord>& rows, const QString& folder,
                                       PictureStore& store, const PictureProgress& progress,
                                       const std::atomic<bool>* stop) {
    PictureSaveSummary summary;
    std::mutex writing; // names are chosen and files written one at a time
    const QDir dir(folder);
    ForEachPicture(
        static_cast<int>(rows.size()),
        [&](int i) {
            const ProductRecord& row = rows[static_cast<size_t>(i)];
            const std::string address = GbkToUtf8(row.extras[ExtraPicture]);
            // The fetch happens before the lock so rows fetch in parallel; only naming and writing
            // take turns, which keeps two rows with the same id from both taking the same free
            // name.
            const PictureBytes got = address.empty() ? PictureBytes{{}, {}, "no address"} : store.bytes(address, stop);
            const std::lock_guard lock(writing);
            if (!got.ok()) {
                // A fetch the stop gave up is no failure of the picture's.
                if (!(stop && stop->load())) ++summary.failed;
                return;
            }
            const std::string& id = row[ColItemId];
            // Name order: the item id, else the number column, else the 1-based row position, each
            // used only when plainName accepts it.
            const std::string number = plainName(row[ColNumber]) ? row[ColNumber] : std::to_string(i + 1);
            const QString stem = QString::fromStdString(plainName(id) ? id : number);
            const QString ext = QString::fromLatin1(PictureExtension(got.type));
            // e.g. with 123.jpg present holding other bytes and 123_2.jpg absent, the picture goes
            // to 123_2.jpg; an identical file at any step ends the search, counted as saved and
            // skipped.
            for (int n = 1;; ++n) {
                const QString name = n == 1 ? stem + '.' + ext : QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(ext);
                const QString path = dir.filePath(name);
                if (QFile::exists(path)) {
                    if (!sameBytes(path, got.bytes)) continue;
                    ++summary.saved;
                    ++summary.skipped;
                    return;
                }
                ++(WriteWholeFile(path, got.bytes) ? summary.saved : summary.failed);
                return;
            }
        },
        progress, stop);
    // Read after every worker has joined, so no job is still running.
    summary.stopped = stop && stop->load();
    return summary;
}

std::string PictureSaveMessage(const PictureSaveSummary& summary) {
    return "已保存 " + std::to_string(summary.saved) + " 张图片，" + std::to_string(summary.failed) + " 张失败";
}

std::vector<std::string> SheetThumbnails(const std::vector<ProductRecord>& rows, PictureStore& store, int size,
                                         const PictureProgress& progress, const std::atomic<bool>* stop) {
    std::vector<std::string> out(rows.size());
    ForEachPicture(
        static_cast<int>(rows.size()),
        [&](int i) {
            const std::string address = GbkToUtf8(rows[static_cast<size_t>(i)].extras[ExtraPicture]);
            if (address.empty()) return;
            // Each job writes only its own index, so no lock is needed; rows without an address,
            // or whose picture came back null, stay empty.
            out[static_cast<size_t>(i)] = EncodeForSheet(store.picture(address, size));
        },
        progress, stop);
    return out;
}

} // namespace tk
