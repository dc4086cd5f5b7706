/*
 * Keeps the catalogue day in a file-level variable and applies a repeatable change for that day to
 * each product. A product's change depends only on its auctionId and the day, hashed by Mix.
 * Separate bit fields of that one hash decide whether the price, rate, sales and coupon change,
 * and by how much.
 */
#include "day_shift.h"

#include <algorithm>
#include <cstdint>

namespace sample {

namespace {
int g_day = 0;

// A well-mixed number from a product and a day (splitmix64's finaliser).
uint64_t Mix(long long id, int day) {
    uint64_t z = static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ULL + static_cast<uint64_t>(day) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
} // namespace

// Negative days are stored as 0.
void SetCatalogueDay(int day) { g_day = std::max(0, day); }
int CatalogueDay() { return g_day; }

void ShiftToDay(std::vector<Product>& products, int day) {
    if (day <= 0) return;
    for (Product& p : products) {
        const uint64_t h = Mix(p.auctionId, day);
        if (h % 2 == 0) // 80 % to 110 % of the generated price
            p.priceTenths = std::max<long long>(10, p.priceTenths * static_cast<long long>(80 + (h >> 8) % 31) / 100);
        if ((h >> 16) % 3 == 0)
            p.rateHundredths = std::clamp<long long>(p.rateHundredths + static_cast<long long>((h >> 20) % 1001) - 500,
                                                     100, 5000);
        if ((h >> 32) % 4 == 0) p.biz30day += static_cast<long long>((h >> 36) % 500);
        if ((h >> 44) % 8 == 0) p.noCoupon = true;
    }
}

} // namespace sample
