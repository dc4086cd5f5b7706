#include "text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uset.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tk {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread and name: ICU converters are not thread-safe, and opening them is not free.
UConverter* converter(const char* name) {
    thread_local Converter gbk, utf8;
    Converter& slot = (name[0] == 'G') ? gbk : utf8;
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        slot.reset(ucnv_open(name, &err));
        if (U_FAILURE(err)) return nullptr;
        // Unmappable characters on the way out become "?"; bytes that are not valid input become U+FFFD,
        // which the outbound substitution turns into "?" as well.
        ucnv_setSubstChars(slot.get(), "?", 1, &err);
        err = U_ZERO_ERROR;
        ucnv_setFromUCallBack(slot.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &err);
    }
    ucnv_reset(slot.get());
    return slot.get();
}

std::u16string toUtf16(const char* name, std::string_view bytes) {
    if (bytes.empty()) return {};
    UConverter* cnv = converter(name);
    if (!cnv) return {};
    std::u16string out(bytes.size() + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                              bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n) + 1, u'\0');
        err = U_ZERO_ERROR;
        ucnv_reset(cnv);
        n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), bytes.data(),
                          static_cast<int32_t>(bytes.size()), &err);
    }
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string fromUtf16(const char* name, std::u16string_view text) {
    if (text.empty()) return {};
    UConverter* cnv = converter(name);
    if (!cnv) return {};
    std::string out(text.size() * 4 + 1, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &err);
    if (U_FAILURE(err)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

std::u16string GbkToUtf16(std::string_view gbk) { return toUtf16("GBK", gbk); }
std::string Utf16ToGbk(std::u16string_view utf16) { return fromUtf16("GBK", utf16); }
namespace {
// Both encodings write ASCII as itself: such a text needs no converter.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// A search page is mostly ASCII with a few Chinese titles and nicks: ASCII runs are copied, only the other
// runs go through the converter. A run ends on a character boundary of its encoding, where the converter's
// state is the same as in a conversion of the whole text, so the result is the same byte for byte.
template <class NextBoundary, class Convert>
std::string byRuns(std::string_view text, NextBoundary nextBoundary, Convert convert) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
        out.append(text.substr(i, j - i));
        if (j == text.size()) break;
        const size_t k = nextBoundary(text, j);
        out += convert(text.substr(j, k - j));
        i = k;
    }
    return out;
}

// GBK: a byte from 0x81 to 0xFE leads a two-byte character whose second byte may lie in the ASCII range.
size_t gbkRunEnd(std::string_view text, size_t at) {
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b < 0x80) break;
        at += (b >= 0x81 && b <= 0xFE && at + 1 < text.size()) ? 2 : 1;
    }
    return std::min(at, text.size());
}

// UTF-8: every byte of a multi-byte character (and of a broken one) is 0x80 or above.
size_t utf8RunEnd(std::string_view text, size_t at) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
    return at;
}

// The characters GBK maps both ways (no fallbacks: the converters here use none), one bit each; GBK holds
// nothing beyond the Basic Multilingual Plane.
const std::vector<bool>& gbkRoundTripSet() {
    static const std::vector<bool> set = [] {
        std::vector<bool> bits(0x10000, false);
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open("GBK", &err);
        USet* chars = uset_openEmpty();
        if (U_SUCCESS(err)) ucnv_getUnicodeSet(cnv, chars, UCNV_ROUNDTRIP_SET, &err);
        if (U_SUCCESS(err))
            for (UChar32 c = 0; c < 0x10000; ++c) bits[static_cast<size_t>(c)] = uset_contains(chars, c);
        uset_close(chars);
        if (cnv) ucnv_close(cnv);
        return bits;
    }();
    return set;
}
} // namespace

bool GbkRoundTrips(std::string_view utf8) {
    const std::vector<bool>& set = gbkRoundTripSet();
    size_t i = 0;
    const size_t n = utf8.size();
    auto cont = [&](size_t k) { return k < n && (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // Shortest forms only, no surrogates: anything else the converter would replace.
        char32_t c;
        if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2)) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return false;
            i += 3;
        } else {
            return false; // broken, or beyond the Basic Multilingual Plane
        }
        if (!set[c]) return false;
    }
    return true;
}

std::string GbkToUtf8WholeText(std::string_view gbk) { return fromUtf16("UTF-8", toUtf16("GBK", gbk)); }
std::string Utf8ToGbkWholeText(std::string_view utf8) { return fromUtf16("GBK", toUtf16("UTF-8", utf8)); }

std::string GbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk)) return std::string(gbk);
    return byRuns(gbk, gbkRunEnd, GbkToUtf8WholeText);
}
std::string Utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return byRuns(utf8, utf8RunEnd, Utf8ToGbkWholeText);
}

QString FromGbk(std::string_view gbk) {
    // Prices, rates, ids and links are ASCII, which GBK writes as itself: most cells of the list need no converter.
    if (isAscii(gbk)) return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
    std::u16string u = GbkToUtf16(gbk);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string ToGbk(const QString& text) {
    return Utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()));
}

} // namespace tk
