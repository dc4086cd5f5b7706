/*
 * Builds a fixed product list once from word tables and a seeded generator, shifts it to the
 * configured day, and answers searches over it. Search splits the lowercased query into
 * space-separated words. It keeps each product whose lowercased title contains every word and that
 * passes each numeric bound given, and it returns pointers into the static list, which stay valid
 * for the whole run. HighlightedTitle wraps matched words in tags of the product's tag style, and
 * Decimal turns fixed-point values into JSON numbers. The day must be set before the first
 * Catalogue() call, because the list is built only once.
 */
#include "catalogue.h"
#include "day_shift.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace sample {
namespace {

const char* kStyles[] = {"夏季新款", "韩版", "加厚", "纯棉", "修身", "时尚", "简约", "宽松", "复古", "潮流"};
const char* kPeople[] = {"男", "女", "男女同款", "儿童", "学生"};
const char* kThings[] = {"T恤", "连衣裙", "牛仔裤", "衬衫", "卫衣", "运动鞋", "手机壳", "保温杯", "双肩包",
                         "毛衣", "羽绒服", "帆布鞋"};
const char* kTails[] = {"短袖", "包邮", "正品", "特价", "2件套", "清仓"};
const char* kNicks[] = {"小米旗舰店", "优衣服饰", "阿里小铺", "品质生活馆", "潮牌工厂店", "hello_shop", "杭州女装"};

constexpr int kProducts = 3000;

// A fixed linear congruential sequence: the catalogue is the same on every machine and every start.
struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 31 bits of the new state, which vary far more than the low bits of a
        // power-of-two generator.
        return static_cast<uint32_t>(state >> 33);
    }
};

// Only ASCII A to Z are folded; every byte of a multi-byte UTF-8 character is 0x80 or above and
// passes unchanged, so the result has the same length as the input and HighlightedTitle can use
// one index for both strings.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// Splits on single spaces and drops empty pieces, so " a  b " gives {"a","b"}; an empty query
// gives no words, and then every title matches.
std::vector<std::string> words(const std::string& q) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < q.size()) {
        size_t j = q.find(' ', i);
        if (j == std::string::npos) j = q.size();
        if (j > i) out.push_back(q.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// A bound from a query value; empty or not a number means no bound.
bool bound(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // True when strtod read at least one character: "12abc" gives a bound of 12, while "abc" gives
    // none.
    return end != text.c_str();
}

} // namespace

const std::vector<Product>& Catalogue() {
    static const std::vector<Product> products = [] {
        std::vector<Product> list;
        // Every product depends on the count and order of next() calls made before it, so adding
        // or moving a draw changes all later products.
        Lcg rng{20240601};
        for (int i = 0; i < kProducts; ++i) {
            Product p;
            p.title = std::string(kStyles[rng.next() % 10]) + kPeople[rng.next() % 5] + kThings[rng.next() % 12] +
                      kTails[rng.next() % 6];
            // 50 to 20049 tenths, that is 5.0 to 2004.9.
            p.priceTenths = 50 + rng.next() % 20000;
            // One product in three is rounded down to whole yuan, e.g. 399 becomes 390.
            if (rng.next() % 3 == 0) p.priceTenths -= p.priceTenths % 10; // some whole prices
            // 100 to 4999 hundredths (1% to 49.99%); half of them are then rounded down to a
            // multiple of 50.
            p.rateHundredths = 100 + rng.next() % 4900;
            if (rng.next() % 2 == 0) p.rateHundredths -= p.rateHundredths % 50;
            p.totalNum = rng.next() % 5000;
            p.biz30day = rng.next() % 20000;
            // Products with i % 7 == 3 get no nick and skip this draw.
            if (i % 7 != 3) p.nick = kNicks[rng.next() % 7];
            // Product i falls in [base + 7919·i, base + 7919·(i+1)), so ids rise with i and never
            // repeat.
            p.auctionId = 520000000000LL + static_cast<long long>(i) * 7919 + rng.next() % 7919;
            p.tmall = rng.next() % 3 == 0;
            p.freeShipping = rng.next() % 2 == 0;
            // Cycles 0, 1, 2 and picks one of the three tag spellings in HighlightedTitle.
            p.tagStyle = i % 3;
            list.push_back(std::move(p));
        }
        // Runs inside the one-time initialiser, so a later change of the day has no effect on the
        // list.
        ShiftToDay(list, CatalogueDay());
        return list;
    }();
    return products;
}

std::vector<const Product*> Search(const Query& query) {
    std::vector<std::string> want = words(lower(query.q));
    double minSales = 0, rateFrom = 0, rateTo = 0, priceFrom = 0, priceTo = 0;
    bool hasMinSales = bound(query.startBiz30day, minSales), hasRateFrom = bound(query.startTkRate, rateFrom),
         hasRateTo = bound(query.endTkRate, rateTo), hasPriceFrom = bound(query.startPrice, priceFrom),
         hasPriceTo = bound(query.endPrice, priceTo);
    std::vector<const Product*> found;
    for (const Product& p : Catalogue()) {
        std::string title = lower(p.title);
        // Each word must occur somewhere in the title; order and overlap between words don't
        // matter.
        if (!std::all_of(want.begin(), want.end(),
                         [&](const std::string& w) { return title.find(w) != std::string::npos; }))
            continue;
        double price = p.priceTenths / 10.0, rate = p.rateHundredths / 100.0;
        // Every bound is inclusive: a product that lies exactly on a bound is kept.
        if (hasMinSales && p.biz30day < minSales) continue;
        if (hasRateFrom && rate < rateFrom) continue;
        if (hasRateTo && rate > rateTo) continue;
        if (hasPriceFrom && price < priceFrom) continue;
        if (hasPriceTo && price > priceTo) continue;
        if (query.b2c && !p.tmall) continue;
        if (query.freeShipment && !p.freeShipping) continue;
        found.push_back(&p);
    }
    return found;
}

std::string HighlightedTitle(const Product& product, const std::string& q) {
    static const char* open[] = {"<span class=H>", "<SPAN CLASS=H>", "<Span Class=h>"};
    static const char* close[] = {"</span>", "</SPAN>", "</Span>"};
    std::vector<std::string> want = words(lower(q));
    const std::string& title = product.title;
    std::string folded = lower(title);
    std::string out;
    size_t i = 0;
    // At each position the longest query word that matches there is tagged, so the words "t" and
    // "t恤" against "T恤" tag "T恤" as a whole. Matching uses the folded copy, while the output
    // copies the original letters.
    while (i < title.size()) {
        size_t best = 0;
        for (const std::string& w : want)
            if (w.size() > best && folded.compare(i, w.size(), w) == 0) best = w.size();
        if (best) {
            out += open[product.tagStyle];
            out.append(title, i, best);
            out += close[product.tagStyle];
            i += best;
        } else {
            // Whole UTF-8 characters only, so a word never matches inside one.
            size_t len = 1;
            auto c = static_cast<unsigned char>(title[i]);
            // The lead byte gives the length, e.g. 0xE4 gives 3; a stray continuation byte counts
            // as 1.
            if (c >= 0xF0) len = 4;
            else if (c >= 0xE0) len = 3;
            else if (c >= 0xC0) len = 2;
            out.append(title, i, len);
            i += len;
        }
    }
    return out;
}

// The remainder is padded to `decimals` digits by adding scale and dropping the leading 1, and
// then trailing zeros are cut. For example, 405 with 2 decimals gives "4", then 105 becomes "05",
// so the result is "4.05"; 400 gives just "4".
std::string Decimal(long long value, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string out = std::to_string(value / scale);
    long long frac = value % scale;
    if (frac) {
        std::string digits = std::to_string(frac + scale).substr(1);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

} // namespace sample
