#pragma once
// Product pictures from servers we do not control, decoded safely: the type is taken from the bytes, the
// declared size is checked before anything is decoded, and a picture is decoded straight to the size it is
// shown at (a JPEG then decodes at a fraction of its size).
#include <QImage>
#include <QSize>

#include <string>
#include <string_view>

namespace tk {

enum class PictureType { Unknown, Jpeg, Png, Gif, Webp };

// The type the bytes' signature names; Unknown for anything else (an HTML page, a truncated header).
PictureType SniffPicture(std::string_view bytes);
// "jpg", "png", "gif", "webp"; "" for Unknown.
const char* PictureExtension(PictureType type);

// Limits of the decoder. A picture declaring more pixels than kMaxPicturePixels, or a side longer than
// kMaxPictureSide, is refused before its data is read; the image reader's own allocation limit
// (kPictureAllocationLimitMb, process-wide) stands behind them.
inline constexpr long long kMaxPicturePixels = 25'000'000;
inline constexpr int kMaxPictureSide = 16384;
inline constexpr int kPictureAllocationLimitMb = 128;
inline constexpr size_t kMaxPictureInputBytes = 8 * 1024 * 1024;

// Sets the image reader's allocation limit. Called once at start by the programs; the decoder calls it too,
// so that it holds in tests and tools (only the first call does anything).
void PreparePictureDecoding();

struct DecodedPicture {
    QImage image;        // null on failure
    std::string failure; // why (for the log)
    PictureType type = PictureType::Unknown;
};

// Decodes bytes, scaled down to fit within fitIn (kept as it is when smaller, or when fitIn is empty).
DecodedPicture DecodeProductPicture(std::string_view bytes, QSize fitIn = {});

// A picture for a spreadsheet cell: JPEG, or PNG when it has transparency. Empty for a null image.
std::string EncodeForSheet(const QImage& image);

} // namespace tk
