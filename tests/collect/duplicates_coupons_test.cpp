// Products the service repeats across pages, products without ids, and the coupon columns.
#include "collect/collection.h"
#include "text/encoding.h"

#include <gtest/gtest.h>

#include <map>

using namespace tk;

namespace {

struct Sink : ProductSink {
    std::vector<ProductRecord> rows;
    std::vector<int> skipped;
    void clear() override { rows.clear(); }
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void addProduct(const ProductRecord& row) override { rows.push_back(row); }
    void duplicateSkipped(int n) override { skipped.push_back(n); }
};

// A page of products given as (title, item id); an id of "-" leaves the member out, "" sends an empty string.
std::string Page(std::initializer_list<std::pair<const char*, const char*>> products) {
    std::string list;
    for (const auto& [title, id] : products) {
        if (!list.empty()) list += ",";
        list += std::string(R"({"title":")") + title + R"(","zkPrice":9.9)";
        if (std::string(id) != "-") list += std::string(R"(,"auctionId":")") + id + "\"";
        list += "}";
    }
    return R"({"data":{"pageList":[)" + list + "]}}";
}

// The same page filled up to the 50 products a page asks for (titles "f", ids of their own), so that the run does
// not take it for the service's last.
std::string FullPage(std::initializer_list<std::pair<const char*, const char*>> products) {
    std::string page = Page(products);
    page.resize(page.size() - 3); // "]}}"
    for (size_t i = products.size(); i < 50; ++i)
        page += R"(,{"title":"f","zkPrice":1,"auctionId":")" + std::to_string(9000 + i) + "\"}";
    return page + "]}}";
}

CollectOutcome Collect(const std::vector<std::string>& pages, bool dedupe, Sink& sink,
                   std::shared_ptr<SeenItemIds> seen = nullptr) {
    CollectRequest request;
    request.searchHost = "h";
    request.conditions.lastPage = std::to_string(pages.size());
    request.fetch = [&, n = 0](const std::string&) mutable { return pages[static_cast<size_t>(n++)]; };
    request.pause = [](int) {};
    if (dedupe) request.seenIds = seen ? seen : std::make_shared<SeenItemIds>();
    JsonDocument doc;
    return CollectProducts(request, sink, doc);
}

std::vector<std::string> Titles(const Sink& sink) {
    std::vector<std::string> out;
    for (const ProductRecord& r : sink.rows)
        if (r[ColTitle] != "f") out.push_back(r[ColNumber] + ":" + r[ColTitle]);
    return out;
}

} // namespace

TEST(Duplicates, AnIdSeenOnAnEarlierPageIsListedOnceWhenAsked) {
    // Sales changed between the pages: b and c slid from page 1 onto page 2; x and y have no id.
    const std::vector<std::string> pages = {
        FullPage({{"a", "1"}, {"b", "2"}, {"x", ""}, {"c", "3"}}),
        Page({{"b", "2"}, {"c", "3"}, {"x", ""}, {"y", "-"}, {"d", "4"}, {"a", "1"}}),
    };
    Sink kept;
    CollectOutcome all = Collect(pages, false, kept);
    EXPECT_EQ(all.collected, 56);
    EXPECT_EQ(all.duplicates, 0);
    EXPECT_TRUE(kept.skipped.empty());

    Sink deduped;
    CollectOutcome once = Collect(pages, true, deduped);
    EXPECT_EQ(Titles(deduped), (std::vector<std::string>{"1:a", "2:b", "3:x", "4:c", "51:x", "52:y", "53:d"}));
    EXPECT_EQ(once.collected, 53);
    EXPECT_EQ(once.duplicates, 3);
    EXPECT_EQ(deduped.skipped, (std::vector<int>{1, 2, 3}));
}

TEST(Duplicates, ForgottenIdsAreListedAgain) {
    auto seen = std::make_shared<SeenItemIds>();
    EXPECT_TRUE(seen->admit("1"));
    EXPECT_FALSE(seen->admit("1"));
    EXPECT_TRUE(seen->admit(""));
    EXPECT_TRUE(seen->admit(""));
    EXPECT_EQ(seen->size(), 1u);
    seen->forget();
    EXPECT_TRUE(seen->admit("1"));
}

TEST(Coupons, CellsWithAndWithoutACoupon) {
    const std::string page =
        R"({"data":{"pageList":[)"
        R"({"title":"t1","zkPrice":39.9,"auctionId":1,"couponAmount":5,"couponInfo":"满39元减5元",)"
        R"("couponLeftCount":120,"couponEffectiveEndTime":"2027-01-31"},)"
        R"({"title":"t2","zkPrice":19.5,"auctionId":2},)"
        R"({"title":"t3","zkPrice":3,"auctionId":3,"couponAmount":10,"couponLeftCount":0,"couponEffectiveEndTime":""})"
        R"(]}})";
    std::vector<ProductRecord> rows;
    JsonDocument doc;
    ReadResultPage(page, doc, [&](ProductRecord& r) { rows.push_back(r); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][ColCoupon], "5");
    EXPECT_EQ(rows[0][ColCouponPrice], "34.90");
    EXPECT_EQ(rows[0][ColCouponLeft], "120");
    EXPECT_EQ(rows[0][ColCouponEnd], "2027-01-31");
    for (int c : {ColCoupon, ColCouponPrice, ColCouponLeft, ColCouponEnd}) EXPECT_EQ(rows[1][c], "") << c;
    EXPECT_EQ(rows[2][ColCouponPrice], "0.00"); // a coupon worth more than the price leaves nothing to pay
    EXPECT_EQ(rows[2][ColCouponLeft], "0");
}

TEST(Coupons, PriceAfterTheCoupon) {
    struct Case {
        const char* price;
        const char* amount;
        const char* after;
    } cases[] = {
        {"39.9", "5", "34.90"}, {"10", "0.01", "9.99"}, {"19.5", "", ""}, {"19.5", "0", ""},
        {"", "3", "0.00"},      {"0.1", "0.05", "0.05"},
    };
    for (const Case& c : cases) EXPECT_EQ(CouponPrice(c.price, c.amount), c.after) << c.price << " " << c.amount;
}
