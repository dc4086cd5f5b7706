/*
 * Turns SQL text into a symbol text, and turns scrambled answers back into plain bytes.
 * SymbolEncode writes each byte in percent form, spells every character of that as its decimal
 * code plus ":", then swaps the digits and ":" for the 11 symbols. SymbolDecode undoes those three
 * stages and refuses any text the encoder could not have written. Scramble writes a fresh key from
 * ShuffleHexAlphabet in front, then puts each byte's two hex digits as the key characters found at
 * those digits' positions in kHexAlphabet. Unscramble reads the key back from the answer's first
 * 16 characters.
 */
#include "wire/codec.h"

#include <array>
#include <chrono>
#include <random>
#include <thread>

namespace tk {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Position (0-based) of a hex digit in the hex alphabet "ABCDEF0123456789".
constexpr std::array<int, 256> alphabetIndex() {
    std::array<int, 256> idx{};
    // Characters outside the alphabet keep -1.
    for (int& v : idx) v = -1;
    for (int i = 0; i < 16; ++i) idx[static_cast<unsigned char>(kHexAlphabet[i])] = i;
    return idx;
}
constexpr auto kAlphabetIndex = alphabetIndex();

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Byte 'A' (0x41): high digit '4' sits at position 10 of kHexAlphabet and low digit '1' at
// position 7, so key[10] then key[7] are written. Under the key "ABCDEF0123456789" that gives
// "41".
void appendSubstituted(std::string& out, std::string_view text, std::string_view key) {
    for (unsigned char b : text) {
        out.push_back(key[kAlphabetIndex[static_cast<unsigned char>(kUpperHex[b >> 4])]]);
        out.push_back(key[kAlphabetIndex[static_cast<unsigned char>(kUpperHex[b & 0xF])]]);
    }
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    text.swap(out);
}

} // namespace

std::vector<std::string> SplitSymbolList(std::string_view listText) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < listText.size()) {
        size_t comma = listText.find(',', pos);
        if (comma == std::string_view::npos) {
            out.emplace_back(listText.substr(pos));
            break;
        }
        out.emplace_back(listText.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return out;
}

std::string SymbolEncode(std::string_view sql, const std::vector<std::string>& symbols) {
    if (symbols.size() != 11) return {};
    // Percent form and decimal form in one go: "%" is 37, "0"-"9" are 48-57, "A"-"F" are 65-70.
    std::string decimal;
    // A byte takes at most three percent characters, and each of them takes three decimal
    // characters, so 9 per byte is the upper bound.
    decimal.reserve(sql.size() * 9);
    auto put = [&](char c) {
        decimal.push_back(static_cast<char>('0' + c / 10));
        decimal.push_back(static_cast<char>('0' + c % 10));
        decimal.push_back(':');
    };
    for (unsigned char b : sql) {
        put('%');
        // Bytes below 16 get a single hex digit: 0x0A gives "%A", written "37:65:", while 0x41
        // gives "37:52:49:".
        if (b >= 16) put(kUpperHex[b >> 4]);
        put(kUpperHex[b & 0xF]);
    }
    // Replacements run one after another over the whole text, "1" to "9", then "0", then ":".
    bool plain = true;
    for (const std::string& s : symbols)
        for (char c : s)
            if ((c >= '0' && c <= '9') || c == ':') plain = false;
    static constexpr std::string_view order = "1234567890:";
    // Applied in turn, a later replacement also rewrites digits or ":" that an earlier symbol
    // brought in, so the single pass below would give a different text.
    if (!plain) {
        for (size_t i = 0; i < 11; ++i) replaceAll(decimal, order.substr(i, 1), symbols[i]);
        return decimal;
    }
    // No symbol holds a digit or ":", so one pass gives the same text.
    std::array<const std::string*, 256> map{};
    for (size_t i = 0; i < 11; ++i) map[static_cast<unsigned char>(order[i])] = &symbols[i];
    std::string out;
    out.reserve(decimal.size());
    // Every character of decimal is a digit or ":", so each lookup hits one of the 11 filled
    // slots.
    for (char c : decimal) out += *map[static_cast<unsigned char>(c)];
    return out;
}

std::optional<std::string> SymbolDecode(std::string_view symbolText, const std::vector<std::string>& symbols) {
    if (symbols.size() != 11) return std::nullopt;
    for (const std::string& s : symbols)
        if (s.empty()) return std::nullopt;
    static constexpr std::string_view order = "1234567890:";
    // Symbols back to digits and ":"; the longest symbol that fits wins.
    std::string decimal;
    decimal.reserve(symbolText.size());
    size_t pos = 0;
    while (pos < symbolText.size()) {
        // Index 11 means no symbol matched. The strict ">" lets the earlier symbol win when two
        // matching symbols have the same length.
        size_t best = 11, bestLen = 0;
        for (size_t i = 0; i < 11; ++i) {
            const std::string& s = symbols[i];
            if (s.size() > bestLen && symbolText.compare(pos, s.size(), s) == 0) {
                best = i;
                bestLen = s.size();
            }
        }
        if (best == 11) return std::nullopt;
        decimal.push_back(order[best]);
        pos += bestLen;
    }
    // Decimal codes, each ending in ":", give the percent form.
    std::string percent;
    percent.reserve(decimal.size() / 3);
    pos = 0;
    while (pos < decimal.size()) {
        size_t colon = decimal.find(':', pos);
        // Each code must have 1 to 3 digits before its ":". A text whose end has no ":" fails
        // here.
        if (colon == std::string::npos || colon == pos || colon - pos > 3) return std::nullopt;
        int code = 0;
        for (size_t i = pos; i < colon; ++i) code = code * 10 + (decimal[i] - '0');
        if (code != '%' && hexValue(static_cast<char>(code)) < 0) return std::nullopt;
        // This refuses every code of 97 or more, including three-digit codes whose char cast
        // happened to land on a hex digit.
        if (code >= 'a') return std::nullopt; // the percent form is upper case
        percent.push_back(static_cast<char>(code));
        pos = colon + 1;
    }
    // Percent form: "%" and one or two hex digits per byte.
    std::string sql;
    sql.reserve(percent.size() / 3 + 1);
    pos = 0;
    while (pos < percent.size()) {
        if (percent[pos] != '%') return std::nullopt;
        size_t end = pos + 1;
        while (end < percent.size() && percent[end] != '%') ++end;
        size_t digits = end - pos - 1;
        if (digits == 0 || digits > 2) return std::nullopt;
        int value = 0;
        for (size_t i = pos + 1; i < end; ++i) value = value * 16 + hexValue(percent[i]);
        // Each byte has one written form: "%A" decodes, while "%0A" is refused.
        if (digits == 2 && value < 16) return std::nullopt; // never written with a leading zero
        sql.push_back(static_cast<char>(value));
        pos = end;
    }
    return sql;
}

std::string ShuffleHexAlphabet() {
    // Seeded once per thread on first use, from random_device, the steady clock and the thread id.
    thread_local std::mt19937 gen([] {
        std::random_device rd;
        auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        auto tid = std::hash<std::thread::id>{}(std::this_thread::get_id());
        std::seed_seq seq{rd(), static_cast<unsigned>(now), static_cast<unsigned>(now >> 32),
                          static_cast<unsigned>(tid)};
        return std::mt19937(seq);
    }());
    std::string pool(kHexAlphabet);
    std::string key;
    key.reserve(16);
    // Each pick is drawn without replacement, so the key holds all 16 alphabet characters exactly
    // once.
    while (!pool.empty()) {
        std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
        size_t at = pick(gen);
        key.push_back(pool[at]);
        pool.erase(at, 1);
    }
    return key;
}

std::string SubstituteHex(std::string_view text, std::string_view key) {
    std::string out;
    out.reserve(text.size() * 2);
    appendSubstituted(out, text, key);
    return out;
}

std::string ScrambleWithKey(std::string_view text, std::string_view key, std::optional<int64_t> clockStamp) {
    if (text.empty()) return {};
    std::string out;
    // 16 for the key and 40 for the stamp: an int64 in decimal has at most 20 characters, each
    // written as two.
    out.reserve(16 + 40 + text.size() * 2);
    out.append(key);
    if (clockStamp) appendSubstituted(out, std::to_string(*clockStamp), key);
    appendSubstituted(out, text, key);
    return out;
}

std::string Scramble(std::string_view text, std::optional<int64_t> clockStamp) {
    if (text.empty()) return {};
    return ScrambleWithKey(text, ShuffleHexAlphabet(), clockStamp);
}

std::string Unscramble(std::string_view answer, bool clockMode) {
    // Two key characters per plain byte, plus room for the key and a stamp, marks the longest
    // answer that can still hold kMaxAnswerBytes.
    if (answer.empty() || answer.size() > 2 * kMaxAnswerBytes + 64) return {};
    std::string_view key = answer.substr(0, 16);

    // Each key character stands for the hex digit at its position in the alphabet; others are dropped.
    std::array<int, 256> digit{};
    digit.fill(-1);
    // The loop runs from the end, so for a character repeated in the key its earliest position
    // wins.
    for (size_t i = key.size(); i-- > 0;) digit[static_cast<unsigned char>(key[i])] = hexValue(kHexAlphabet[i]);

    // One pass: skip every occurrence of the key, map the rest to digits and join them in pairs (a last single
    // digit is read alone); code 0 adds nothing.
    std::string plain(answer.size() / 2 + 1, '\0');
    char* out = plain.data();
    int pending = -1;
    auto take = [&](std::string_view piece) {
        for (char c : piece) {
            int v = digit[static_cast<unsigned char>(c)];
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
                continue;
            }
            // A pair that reads as 0 is dropped rather than written as a NUL byte.
            if (int byte = pending * 16 + v; byte > 0) *out++ = static_cast<char>(byte);
            pending = -1;
        }
    };
    size_t pos = 0;
    while (pos < answer.size()) {
        // The first hit is normally the leading key itself, which is how it gets skipped.
        size_t hit = answer.find(key, pos);
        take(answer.substr(pos, (hit == std::string_view::npos ? answer.size() : hit) - pos));
        if (hit == std::string_view::npos) break;
        pos = hit + key.size();
    }
    // A leftover single digit becomes a byte of that value. A value of 0 adds nothing.
    if (pending > 0) *out++ = static_cast<char>(pending);
    plain.resize(static_cast<size_t>(out - plain.data()));

    if (clockMode) {
        // In clock mode, an answer of 10 decoded bytes or fewer gives the empty text.
        if (plain.size() <= 10) return {};
        plain.resize(plain.size() - 10);
    }
    return plain;
}

} // namespace tk
