/*
 * Serves product pictures over HTTP from bytes built into the program, and makes a chosen share of
 * products misbehave. The pictures are read once from Qt resources into a static array on first
 * use. A request's id picks which picture it gets, from the id plus the small-picture index modulo
 * the count. A hash of the id into 0..99 picks whether the answer is normal, 404, an HTML page, an
 * oversized PNG, a stall or a redirect loop. ServePictures copies the options into its handler,
 * and a process-wide counter of picture requests is read back at /pictures/count.
 */
#include "product_pictures.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace sample {
namespace {

// Order matters: a picture is chosen as (id + k) % kPictures, and a stall always streams entry 0,
// so reordering changes which bytes each id gets.
constexpr const char* kNames[] = {"p1.jpg", "p2.png", "p3.webp", "p4.jpg", "p5.png", "p6.webp"};
constexpr size_t kPictures = std::size(kNames);

// Returns an empty string when the resource cannot be opened, which is how PicturesBuiltIn detects
// a missing picture.
std::string load(const char* name) {
    QFile file(QStringLiteral(":/products/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const std::array<std::string, kPictures>& pictures() {
    // A function-local static is initialised once, and thread-safely, by the first caller; every
    // later call returns the same array.
    static const std::array<std::string, kPictures> all = [] {
        std::array<std::string, kPictures> loaded;
        for (size_t i = 0; i < kPictures; ++i) loaded[i] = load(kNames[i]);
        return loaded;
    }();
    return all;
}

// Bitwise CRC-32 as PNG chunks carry it. (0u - (crc & 1u)) is all ones when the low bit is set and
// zero otherwise, so the polynomial is xored in without a branch. An empty input gives 0xFFFFFFFF
// ^ 0xFFFFFFFF = 0.
uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Writes big-endian, most significant byte first, as PNG lengths and sizes require: 50000 becomes
// 00 00 C3 50.
void put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The chunk layout is length, type, data, CRC. The CRC covers type and data but not the length,
// hence the separate typed string.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    put32(png, crc32(typed));
}

// A PNG of a few kilobytes that declares 50,000 x 50,000 pixels (10 GB decoded); its data is the start of the
// rows, all zero.
const std::string& bomb() {
    static const std::string png = [] {
        std::string out = "\x89PNG\r\n\x1a\n";
        std::string header;
        put32(header, 50000);
        put32(header, 50000);
        header += std::string("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, no filter, not interlaced
        chunk(out, "IHDR", header);
        // qCompress puts a 4-byte uncompressed length before the zlib stream, and the next line
        // drops it. Each row is 1 filter byte plus 50000 × 4 bytes = 200001 bytes, so 4 MiB of
        // zeros covers only about 20 rows.
        const QByteArray packed = qCompress(QByteArray(4 * 1024 * 1024, '\0'), 9);
        chunk(out, "IDAT", std::string(packed.constData() + 4, static_cast<size_t>(packed.size() - 4)));
        // IEND has no data: a length of 0 and a CRC over "IEND" alone.
        chunk(out, "IEND", {});
        return out;
    }();
    return png;
}

enum class Misbehaviour { None, Missing, Broken, Bomb, Stall, Loop };

// The shares are laid end to end over buckets 0..99 in the fixed order Missing, Broken, Bomb,
// Stall, Loop. With missingShare 10 and brokenShare 5, buckets 0..9 are Missing, 10..14 are Broken
// and the rest are None. An id always lands in the same bucket, so retrying never changes its
// answer.
Misbehaviour misbehaviourOf(const PictureOptions& o, long long id) {
    // A spread of the ids over 0..99 that does not follow the catalogue's order.
    const auto bucket = static_cast<int>((static_cast<unsigned long long>(id) * 2654435761ULL >> 7) % 100);
    int upTo = 0;
    for (const auto& [share, kind] : {std::pair{o.missingShare, Misbehaviour::Missing},
                                      std::pair{o.brokenShare, Misbehaviour::Broken},
                                      std::pair{o.bombShare, Misbehaviour::Bomb},
                                      std::pair{o.stallShare, Misbehaviour::Stall},
                                      std::pair{o.loopShare, Misbehaviour::Loop}}) {
        upTo += share;
        if (bucket < upTo) return kind;
    }
    return Misbehaviour::None;
}

// Counts every request the picture route matched, misbehaving ones included, for all servers in
// the process.
std::atomic<long> g_answered{0};

} // namespace

// atoi yields 0 for non-numbers, and negatives are clamped to 0, so "--picture-404 -5" sets
// missingShare to 0.
bool TakePictureFlag(const std::string& flag, const char* value, PictureOptions& o) {
    int* target = flag == "--picture-delay-ms" ? &o.delayMs
                  : flag == "--picture-broken" ? &o.brokenShare
                  : flag == "--picture-404"    ? &o.missingShare
                  : flag == "--picture-bomb"   ? &o.bombShare
                  : flag == "--picture-stall"  ? &o.stallShare
                  : flag == "--picture-stall-ms" ? &o.stallMs
                  : flag == "--picture-loop"   ? &o.loopShare
                                               : nullptr;
    if (!target) return false;
    *target = std::max(0, std::atoi(value));
    return true;
}

std::string PictureUrl(const std::string& host, long long itemId) {
    return "http://" + host + "/pictures/" + std::to_string(itemId) + ".jpg";
}

std::string SmallPictureUrl(const std::string& host, long long itemId, int k) {
    return "http://" + host + "/pictures/" + std::to_string(itemId) + "_" + std::to_string(k) + ".jpg";
}

bool PicturesBuiltIn() {
    for (const std::string& p : pictures())
        if (p.empty()) return false;
    return true;
}

void ServePictures(httplib::Server& server, const PictureOptions& options) {
    server.Get("/pictures/count", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(g_answered.load()), "text/plain");
    });
    // Matches only a digit id with an optional _1, _2 or _3; a request such as /pictures/7_4.jpg
    // is not routed here.
    server.Get(R"(/pictures/(\d+)(?:_([1-3]))?\.jpg)", [options](const httplib::Request& req, httplib::Response& res) {
        // Counted before the delay, so /pictures/count includes requests that are still waiting.
        ++g_answered;
        if (options.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.delayMs));
        const long long id = std::atoll(req.matches[1].str().c_str());
        const int small = req.matches[2].matched ? std::atoi(req.matches[2].str().c_str()) : 0;
        switch (misbehaviourOf(options, id)) {
        case Misbehaviour::Missing:
            res.status = 404;
            res.set_content("<html><body>404 Not Found</body></html>", "text/html");
            return;
        case Misbehaviour::Broken:
            res.set_content("<html><body>这不是图片</body></html>", "image/jpeg");
            return;
        case Misbehaviour::Bomb: res.set_content(bomb(), "image/jpeg"); return;
        // The query string is not part of the matched path, so the redirect hits this route again
        // with the same id and is redirected once more. The changing counter makes each URL
        // differ.
        case Misbehaviour::Loop: res.set_redirect(req.path + "?again=" + std::to_string(g_answered.load())); return;
        case Misbehaviour::Stall: {
            // The provider keeps a reference into the static array, which lives until exit, so the
            // reference still holds after the handler returns.
            const std::string& body = pictures()[0];
            const int stallMs = options.stallMs;
            res.set_content_provider(body.size(), "image/jpeg",
                                     [&body, stallMs](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call sends 64 bytes. The next call sleeps
                                         // stallMs rounded up to 100 ms steps (250 waits 300),
                                         // then returns false, ending the response short of its
                                         // declared length.
                                         if (offset == 0) return sink.write(body.data(), 64);
                                         // A few bytes, then nothing: the connection stays open and silent.
                                         for (int waited = 0; waited < stallMs; waited += 100)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         return false;
                                     });
            return;
        }
        case Misbehaviour::None: break;
        }
        // The name says jpg whatever the bytes are, as picture servers do.
        const size_t which = static_cast<size_t>(id + small) % kPictures;
        res.set_content(pictures()[which], "image/jpeg");
    });
}

} // namespace sample
