// The product picture decoder: any bytes a picture server sends, decoded to the list's thumbnail size. It must
// refuse what is no picture or declares too many pixels, and never return more than it was asked to fit.
#include "fuzz/fuzz_support.h"
#include "collect/picture_decode.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const tk::DecodedPicture decoded = tk::DecodeProductPicture(bytes, QSize(56, 56));
    if (decoded.image.isNull()) {
        tk::fuzz::Check(!decoded.failure.empty(), "a reason with every failure");
        return 0;
    }
    tk::fuzz::Check(decoded.failure.empty(), "no reason with a picture");
    tk::fuzz::Check(decoded.type == tk::SniffPicture(bytes), "the type the bytes name");
    tk::fuzz::Check(decoded.image.width() <= 56 && decoded.image.height() <= 56, "scaled to fit");
    tk::fuzz::Check(!tk::EncodeForSheet(decoded.image).empty(), "encodable for a sheet");
    return 0;
}
