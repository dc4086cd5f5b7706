/*
 * Identifies and decodes fetched picture bytes with Qt's image reader under fixed limits.
 * SniffPicture decides the type from the leading bytes. DecodeProductPicture refuses oversized
 * input, unknown types and headers that declare too many pixels before any pixel data is read. It
 * then has the reader decode at the target size and scales afterwards where the format could not.
 * EncodeForSheet turns a decoded image back into bytes for a spreadsheet cell.
 */
#include "collect/picture_decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <mutex>

namespace tk {

PictureType SniffPicture(std::string_view b) {
    auto starts = [&](std::string_view signature, size_t at = 0) {
        // The length check makes a short or empty input fail every signature instead of reading
        // past it.
        return b.size() >= at + signature.size() && b.substr(at, signature.size()) == signature;
    };
    if (starts("\xFF\xD8\xFF")) return PictureType::Jpeg;
    if (starts(std::string_view("\x89PNG\r\n\x1A\n", 8))) return PictureType::Png;
    if (starts("GIF87a") || starts("GIF89a")) return PictureType::Gif;
    // WebP needs both markers: one at the start and one eight bytes in.
    if (starts("RIFF") && starts("WEBP", 8)) return PictureType::Webp;
    return PictureType::Unknown;
}

const char* PictureExtension(PictureType type) {
    switch (type) {
    case PictureType::Jpeg: return "jpg";
    case PictureType::Png: return "png";
    case PictureType::Gif: return "gif";
    case PictureType::Webp: return "webp";
    case PictureType::Unknown: break;
    }
    return "";
}

void PreparePictureDecoding() {
    static std::once_flag once;
    // call_once makes concurrent first calls from decoding threads set the limit exactly once.
    std::call_once(once, [] { QImageReader::setAllocationLimit(kPictureAllocationLimitMb); });
}

namespace {
// Qt's format names, which differ from the file extensions ("jpeg" against "jpg").
const char* readerFormat(PictureType type) {
    switch (type) {
    case PictureType::Jpeg: return "jpeg";
    case PictureType::Png: return "png";
    case PictureType::Gif: return "gif";
    case PictureType::Webp: return "webp";
    case PictureType::Unknown: break;
    }
    return "";
}
} // namespace

DecodedPicture DecodeProductPicture(std::string_view bytes, QSize fitIn) {
    PreparePictureDecoding();
    DecodedPicture out;
    if (bytes.size() > kMaxPictureInputBytes) {
        out.failure = "larger than " + std::to_string(kMaxPictureInputBytes) + " bytes";
        return out;
    }
    out.type = SniffPicture(bytes);
    if (out.type == PictureType::Unknown) {
        out.failure = "not a picture (JPEG, PNG, GIF or WebP)";
        return out;
    }
    // fromRawData does not copy, so the buffer reads the caller's bytes, which outlive it within
    // this call.
    const QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The format named by the bytes, never guessed again from the content or taken from a server's word.
    QImageReader reader(&buffer, readerFormat(out.type));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        out.failure = std::string("no reader for ") + PictureExtension(out.type) + " pictures";
        return out;
    }
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        out.failure = "no size in the picture's header";
        return out;
    }
    // The pixel product is taken in long long. e.g. 6000 x 5000 is 30,000,000 pixels and is
    // refused, though both sides are under kMaxPictureSide.
    if (declared.width() > kMaxPictureSide || declared.height() > kMaxPictureSide ||
        static_cast<long long>(declared.width()) * declared.height() > kMaxPicturePixels) {
        out.failure = "declares " + std::to_string(declared.width()) + " x " + std::to_string(declared.height()) +
                      " pixels, more than " + std::to_string(kMaxPicturePixels);
        return out;
    }
    // e.g. 800 x 600 into 400 x 400 reads as 400 x 300; 10000 x 10 into 56 x 56 scales to 56 x 0,
    // which expandedTo lifts to 56 x 1.
    if (fitIn.isValid() && !fitIn.isEmpty() &&
        (declared.width() > fitIn.width() || declared.height() > fitIn.height()))
        reader.setScaledSize(declared.scaled(fitIn, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        out.failure = "undecodable: " + reader.errorString().toStdString();
        return out;
    }
    // Not every format scales while it reads (GIF does not): what came larger is scaled here.
    if (fitIn.isValid() && !fitIn.isEmpty() && (image.width() > fitIn.width() || image.height() > fitIn.height()))
        image = image.scaled(image.size().scaled(fitIn, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.image = std::move(image);
    return out;
}

std::string EncodeForSheet(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.hasAlphaChannel()) {
        image.save(&buffer, "PNG");
    } else {
        // A picture without alpha goes out as JPEG at quality 85, after conversion to a 32-bit RGB
        // format.
        image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    }
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace tk
