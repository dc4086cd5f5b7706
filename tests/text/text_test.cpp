#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace tk;

TEST(Encoding, GbkRoundTripAndUnmappable) {
    const std::string gbk = Gbk("青禾淘客 abc");
    EXPECT_EQ(gbk, std::string("\xC7\xE0\xBA\xCC\xCC\xD4\xBF\xCD abc"));
    EXPECT_EQ(GbkToUtf8(gbk), "青禾淘客 abc");
    EXPECT_EQ(FromGbk(gbk), QString::fromUtf8("青禾淘客 abc"));
    EXPECT_EQ(ToGbk(QString::fromUtf8("T恤")), std::string("T\xD0\xF4"));
    // Characters GBK cannot hold become "?".
    EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("한"), "?");
    EXPECT_EQ(Utf8ToGbk(""), "");
    // Every ASCII byte (the list's numbers and links take a shorter way) reads as the converter reads it.
    std::string ascii;
    for (int c = 0; c < 0x80; ++c) ascii += static_cast<char>(c);
    const std::u16string converted = GbkToUtf16(ascii);
    EXPECT_EQ(FromGbk(ascii), QString(reinterpret_cast<const QChar*>(converted.data()), static_cast<qsizetype>(converted.size())));
    EXPECT_TRUE(FromGbk("").isEmpty());
}

TEST(Encoding, AsciiRunsConvertAsTheWholeTextDoes) {
    // Texts built from pieces that meet at every kind of boundary: ASCII, whole characters of either encoding,
    // and bytes that form no character at all (a lead byte before ASCII, a cut UTF-8 sequence, 0x80, 0xFF).
    const std::vector<std::string> pieces = {
        "a", "{\"title\":", " ", "\x01", std::string(1, '\0'), Gbk("纯棉T恤"), "\x81\x40", "\x81", "\x81\x7F",
        "\x80", "\xFF", "\xFE", "\xA1\xA1", "青禾", "\xE4\xB8", "\xE4", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xED\xA0\x80",
        "\x9F", "@", "~"};
    uint64_t x = 2463534242ull;
    auto next = [&] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17, x; };
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = static_cast<int>(next() % 12); n > 0; --n) text += pieces[next() % pieces.size()];
        ASSERT_EQ(GbkToUtf8(text), GbkToUtf8WholeText(text)) << i;
        ASSERT_EQ(Utf8ToGbk(text), Utf8ToGbkWholeText(text)) << i;
    }
}

// The shortcut past both conversions must say yes exactly when the round trip gives the text back: every
// character of the Basic Multilingual Plane alone and between ASCII, then texts that are no UTF-8 at all.
TEST(Encoding, GbkRoundTripsExactlyWhenTheConversionsGiveTheTextBack) {
    auto utf8 = [](char32_t c) {
        std::string s;
        if (c < 0x80) s += static_cast<char>(c);
        else if (c < 0x800) s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))};
        return s;
    };
    int held = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string text = "a" + utf8(c) + "b";
        const bool back = GbkToUtf8(Utf8ToGbk(text)) == text;
        ASSERT_EQ(GbkRoundTrips(text), back) << std::hex << static_cast<uint32_t>(c);
        held += back;
    }
    EXPECT_GT(held, 20000); // the CJK block and the rest of GBK
    for (const char* text : {"\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xC0\xAF", "\xE4\xB8", "\x80", "\xFF", "abc\xE4"}) {
        EXPECT_FALSE(GbkRoundTrips(text)) << text;
        EXPECT_NE(GbkToUtf8(Utf8ToGbk(text)), text) << text;
    }
    EXPECT_TRUE(GbkRoundTrips(""));
    EXPECT_TRUE(GbkRoundTrips("{\"title\":\"纯棉T恤\"}"));
}

TEST(Numbers, FormatReal) {
    struct Case { double v; const char* text; };
    for (const Case& c : {Case{39.9, "39.9"}, Case{0.1 + 0.2, "0.3"}, Case{100, "100"}, Case{1e15, "1e+15"},
                          Case{-2.5, "-2.5"}, Case{1234567890123.0, "1234567890123"}, Case{0, "0"}})
        EXPECT_EQ(FormatReal(c.v), c.text) << c.v;
}

TEST(Numbers, FormatRealWritesWhatPrintfWrites) {
    // Every kind of value the search service sends, and the awkward ones: the text must be %.13g's own.
    std::vector<double> values = {0.0, -0.0, 1e13, 9999999999999.0, 99999999999995.0, 1e-5, 0.0001, 123456.789e-20,
                                  5e-324, 1.7976931348623157e308, -1e100, 0.5, 2.675, 520000000001.0,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    uint64_t x = 88172645463325252ull; // xorshift: the same spread of bit patterns on every run
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        double d;
        std::memcpy(&d, &x, sizeof d);
        values.push_back(d);
        values.push_back(static_cast<double>(x % 100000000) / 100.0);
    }
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.13g", v);
        ASSERT_EQ(FormatReal(v), expected) << v;
    }
}

TEST(Numbers, TextToNumber) {
    struct Case { const char* text; double v; };
    for (const Case& c : {Case{"", 0}, Case{"abc", 0}, Case{"  12", 12}, Case{"3页", 3}, Case{"1.0", 1},
                          Case{" 1", 1}, Case{"-4.5x", -4.5}, Case{"+7", 7}, Case{"1e3", 1000}, Case{"2e", 2},
                          Case{"2e+", 2}, Case{".5", 0.5}, Case{"5.", 5}, Case{".", 0}, Case{"-", 0},
                          Case{"12 34", 12}, Case{"0x1A", 0}, Case{"1,000", 1}})
        EXPECT_DOUBLE_EQ(TextToNumber(c.text), c.v) << c.text;
    EXPECT_EQ(TruncToInt64(-2.9), -2);
    EXPECT_EQ(TruncToInt64(2.9), 2);
    EXPECT_EQ(TextToInt64("1765000000"), 1765000000);
}

// "恤" is D0 F4 and "男" is C4 D0: the text "恤男" holds the bytes F4 C4 across the boundary,
// and D0 both as a lead and as a trail byte.
TEST(GbkText, SearchesNeverStraddleCharacters) {
    const std::string text = Gbk("恤男");
    EXPECT_EQ(FindText(text, "\xF4\xC4"), std::string_view::npos);
    EXPECT_EQ(FindText(text, "\xD0"), 0u);          // the lead byte of 恤, not the trail of 男
    EXPECT_EQ(FindText(text, "\xD0", 1), std::string_view::npos);
    EXPECT_EQ(FindText(text, Gbk("男")), 2u);
    // A trail byte in the ASCII range (0x40-0x7E) must not match a letter: "丂" is 81 40 ("@").
    const std::string at = Gbk("丂@");
    EXPECT_EQ(FindText(at, "@"), 2u);
    EXPECT_EQ(ReplaceText(at, "@", "#"), Gbk("丂#"));
    // "丆" is 81 43 ("C") and "乧" is 81 63 ("c"): case folding must leave trail bytes alone.
    const std::string c = Gbk("丆C");
    EXPECT_EQ(FindText(c, "c", 0, true), 2u);
    EXPECT_EQ(FindText(Gbk("乧"), "C", 0, true), std::string_view::npos);
    EXPECT_EQ(AsciiLower(c), Gbk("丆c"));
    EXPECT_EQ(AsciiUpper(Gbk("乧c")), Gbk("乧C"));
    // Stray bytes 0x80 and 0xFF take the byte after them along, like any other high byte.
    EXPECT_EQ(FindText("\x80[a[", "["), 3u);
    EXPECT_EQ(FindText("\xFF[a", "["), std::string_view::npos);
}

TEST(GbkText, SplitAndReplace) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitText("a,b", ","), (V{"a", "b"}));
    EXPECT_EQ(SplitText("a,b,", ","), (V{"a", "b"}));
    EXPECT_EQ(SplitText("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(SplitText(",a", ","), (V{"", "a"}));
    EXPECT_EQ(SplitText("", ","), V{});
    EXPECT_EQ(SplitText(",", ","), (V{""}));
    EXPECT_EQ(ReplaceText("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceText("<SPAN>x</span>", "<span>", "", true), "x</span>");
    EXPECT_EQ(std::string(TrimBlanks("  a b \r\n")), "a b");
}
