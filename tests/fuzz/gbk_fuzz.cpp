// The GBK walkers against a slow reference that walks the text one character at a time: the two must agree on
// every text, needle, start and case rule.
#include "fuzz/fuzz_support.h"
#include "text/gbk_text.h"

#include <vector>

namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

// Every character boundary of the text, the end included.
std::vector<size_t> boundaries(string_view text) {
    std::vector<size_t> out;
    size_t pos = 0;
    while (pos < text.size()) {
        out.push_back(pos);
        const bool lead = static_cast<unsigned char>(text[pos]) >= 0x80;
        pos += (lead && pos + 1 < text.size()) ? 2 : 1;
    }
    out.push_back(text.size());
    return out;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Needle compared character by character: its double-byte characters exactly, its single bytes folded.
bool sameAt(string_view text, size_t at, string_view needle, bool ignoreCase) {
    if (at + needle.size() > text.size()) return false;
    size_t i = 0;
    while (i < needle.size()) {
        const bool lead = static_cast<unsigned char>(needle[i]) >= 0x80 && i + 1 < needle.size();
        if (lead) {
            if (text[at + i] != needle[i] || text[at + i + 1] != needle[i + 1]) return false;
            i += 2;
        } else {
            if (ignoreCase ? fold(text[at + i]) != fold(needle[i]) : text[at + i] != needle[i]) return false;
            ++i;
        }
    }
    return true;
}

size_t refFind(string_view text, string_view needle, size_t from, bool ignoreCase) {
    if (from > text.size()) return npos;
    if (needle.empty()) return from;
    for (size_t b : boundaries(text))
        if (b >= from && sameAt(text, b, needle, ignoreCase)) return b;
    return npos;
}

std::string refReplace(string_view text, string_view needle, string_view replacement, bool ignoreCase) {
    if (needle.empty()) return std::string(text);
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = refFind(text, needle, pos, ignoreCase)) != npos; pos = hit + needle.size()) {
        out.append(text.substr(pos, hit - pos));
        out.append(replacement);
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> refSplit(string_view text, string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) return {std::string(text)};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t hit = refFind(text, separator, pos, false);
        if (hit == npos) {
            pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tk::fuzz::Check;
    if (size < 1) return 0;
    // First byte: the case rule and where the search starts; then text, needle and replacement.
    const bool ignoreCase = data[0] & 1;
    tk::fuzz::Pieces pieces(data + 1, size - 1);
    const string_view text = pieces.next(), needle = pieces.next(), replacement = pieces.next();
    const size_t from = (data[0] >> 1) % (text.size() + 2);

    Check(tk::FindText(text, needle, from, ignoreCase) == refFind(text, needle, from, ignoreCase), "FindText");
    Check(tk::FindText(text, needle, 0, ignoreCase) == refFind(text, needle, 0, ignoreCase), "FindText from 0");
    Check(tk::ReplaceText(text, needle, replacement, ignoreCase) == refReplace(text, needle, replacement, ignoreCase),
          "ReplaceText");
    Check(tk::SplitText(text, needle) == refSplit(text, needle), "SplitText");
    return 0;
}
