/*
 * Converts between doubles and text without any locale. FormatReal writes up to 13 significant
 * digits. TextToNumber reads the longest number at the start of the text and gives 0 where none
 * starts. TruncToInt64 drops the fraction and clamps to the int64_t range.
 */
#include "text/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tk {

std::string FormatReal(double value) {
    // to_chars with a precision writes exactly what printf's %.13g writes, without the locale and stream work.
    char buf[64];
    // With precision 13, 1.0/3 comes out as 0.3333333333333 and 1e20 as 1e+20.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 13);
    if (ec != std::errc()) {
        int n = std::snprintf(buf, sizeof buf, "%.13g", value);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    return std::string(buf, end);
}

double TextToNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars only gets the text after the sign, because it rejects a leading '+'; the sign is
    // applied at the end.
    size_t digitsStart = i;
    auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    while (isDigit(i)) ++i;
    size_t intDigits = i - digitsStart;
    size_t fracDigits = 0;
    if (i < text.size() && text[i] == '.') {
        size_t k = i + 1;
        while (isDigit(k)) ++k;
        fracDigits = k - i - 1;
        // A dot is consumed only next to a digit, so ".5" and "5." both count, but "." alone gives
        // 0.
        if (intDigits > 0 || fracDigits > 0) i = k;
    }
    if (intDigits == 0 && fracDigits == 0) return 0.0;
    // An exponent counts only when at least one digit follows it.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (isDigit(k)) {
            while (isDigit(k)) ++k;
            i = k;
        }
    }
    (void)start;
    double value = 0.0;
    // For example, " -3.5e2x" reads as -350 and "1e" reads as 1. If the magnitude is beyond
    // double's range, from_chars leaves value at 0.0.
    std::from_chars(text.data() + digitsStart, text.data() + i, value, std::chars_format::general);
    return negative ? -value : value;
}

int64_t TruncToInt64(double value) {
    if (std::isnan(value)) return 0;
    double t = std::trunc(value);
    // As a double this literal rounds to 2^63, the first value above the int64_t range, so 1e19
    // gives the maximum; -2.7 truncates to -2.
    if (t >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(t);
}

} // namespace tk
