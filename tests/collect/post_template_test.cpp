// Promotion-text templates: reading (and refusing) them, where each field's value comes from, filling.
#include "collect/open_api_client.h"
#include "collect/post_template.h"
#include "text/encoding.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tk;

namespace {

// A product of the open platform with a coupon, read from an answer as the source reads it.
ProductRecord OpenPlatformProduct() {
    // Shaped like a material answer: links and the picture start with // and get https: added when
    // read, item_id is a number, and the title holds braces that must stay text.
    const char* answer = R"({"result_list":[{"item_id":6001,
        "item_basic_info":{"title":"夏季{新款}连衣裙","short_title":"连衣裙","shop_title":"青禾旗舰店","volume":320,
                           "tk_total_sales":"12","pict_url":"//img.alicdn.com/bao/6001.jpg"},
        "price_promotion_info":{"zk_final_price":"99.9","final_promotion_price":"89.9",
            "final_promotion_path_list":[{"promotion_title":"商品券","promotion_fee":"10","promotion_end_time":"2025-12-31"}]},
        "publish_info":{"click_url":"//s.click.taobao.com/t?e=c6001","coupon_share_url":"//uland.taobao.com/coupon?e=s6001",
                        "income_rate":"15.5","income_info":{"commission_amount":"15.48"}}}]})";
    const OpenApiAnswer read = ParseMaterialAnswer(answer);
    EXPECT_EQ(read.items.size(), 1u);
    // An empty list falls back to an empty record, so the tests fail on their values instead of
    // indexing past the end.
    return read.items.empty() ? ProductRecord{} : ProductFromItem(read.items[0]);
}

// A product of the web search without a coupon: no short title, shop or promotion link of its own.
ProductRecord WebProduct() {
    // Text fields go through Gbk as the search source stores them. The product has no short title,
    // shop title, coupon or promotion link, so the fallbacks of each field apply. The picture sits
    // in extras.
    ProductRecord p;
    p[ColTitle] = Gbk("纯棉T恤");
    p[ColPrice] = "39";
    p[ColRate] = "20";
    p[ColCommission] = "7.8";
    p[ColSales] = "1500";
    p[ColNick] = Gbk("棉棉小铺");
    p[ColItemId] = "7002";
    p[ColLink] = "http://item.taobao.com/item.htm?id=7002";
    p.extras[ExtraPicture] = "http://img.example/bao/7002.jpg";
    return p;
}

// Parses the template, failing the test with the refusal's text if it is refused. Then it fills it
// from PostValuesOf, which takes the product plus a code passed on its own; an empty code leaves
// {淘口令} empty.
std::string Fill(const std::string& text, const ProductRecord& product, const std::string& code = {}) {
    PostTemplate t;
    const auto problem = ParsePostTemplate(text, &t);
    EXPECT_FALSE(problem) << text << ": " << (problem ? problem->text : "");
    return FillPost(t, PostValuesOf(product, code));
}

} // namespace

// Shows where each field's value comes from. A missing short title falls back to the title, a
// missing coupon price to the price, and a missing shop title to the seller nick. The coupon shows
// its fee with 元. {月销量} takes volume, not tk_total_sales. The item link is built from the item id
// for the open product, and {推广链接} is the coupon share link for a couponed product.
TEST(PostTemplate, EveryFieldFromEachSource) {
    const ProductRecord open = OpenPlatformProduct();
    const ProductRecord web = WebProduct();
    struct Case {
        const char* field;
        std::string open, web;
    };
    const Case cases[] = {
        {"{标题}", "夏季{新款}连衣裙", "纯棉T恤"},
        {"{短标题}", "连衣裙", "纯棉T恤"}, // no short title: the title
        {"{价格}", "99.9", "39"},
        {"{券后价}", "89.9", "39"}, // no coupon: the price
        {"{优惠券}", "10元", ""},
        {"{佣金比例}", "15.5", "20"},
        {"{佣金}", "15.48", "7.8"},
        {"{月销量}", "320", "1500"},
        {"{店铺}", "青禾旗舰店", "棉棉小铺"}, // no shop title: the seller nick
        {"{商品链接}", "https://item.taobao.com/item.htm?id=6001", "http://item.taobao.com/item.htm?id=7002"},
        {"{推广链接}", "https://uland.taobao.com/coupon?e=s6001", ""}, // the coupon link for a couponed product
        {"{淘口令}", "￥AbC123dEf4￥", ""},
        {"{主图链接}", "https://img.alicdn.com/bao/6001.jpg", "http://img.example/bao/7002.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fill(c.field, open, "￥AbC123dEf4￥"), c.open) << c.field;
        EXPECT_EQ(Fill(c.field, web), c.web) << c.field;
        // The text around a field is copied unchanged, even when the field is empty.
        EXPECT_EQ(Fill(std::string("【") + c.field + "】", web), "【" + c.web + "】") << "the text around stands";
    }
    // Every field is in the table.
    EXPECT_EQ(std::size(cases), static_cast<size_t>(kPostFieldCount));
}

// Without a coupon the click URL is the promotion link and coupon_share_url is unused. The short
// title falls back to T, and the shop stays empty when neither a shop title nor a nick exists. An
// empty record fills the picture and code as empty strings.
TEST(PostTemplate, ClickLinkWithoutCouponAndEmptyValues) {
    ProductRecord open = OpenPlatformProduct();
    // Without a coupon the click link is the promotion link, and the coupon field is empty.
    const char* answer = R"({"result_list":[{"item_id":"6002","item_basic_info":{"title":"T"},
        "price_promotion_info":{"zk_final_price":"5"},
        "publish_info":{"click_url":"https://s.click.taobao.com/t?e=c6002","coupon_share_url":"https://uland/x"}}]})";
    const ProductRecord plain = ProductFromItem(ParseMaterialAnswer(answer).items.at(0));
    EXPECT_FALSE(HasCoupon(plain));
    EXPECT_TRUE(HasCoupon(open));
    EXPECT_EQ(Fill("{推广链接}|{优惠券}|{短标题}|{店铺}", plain), "https://s.click.taobao.com/t?e=c6002||T|");
    EXPECT_EQ(Fill("{主图链接}{淘口令}", ProductRecord{}), "");
}

// A value is inserted after the template is parsed and is never parsed again, so the title's {价格}
// and stray braces stay literal while the template's {价格} becomes 39.
TEST(PostTemplate, TitlesHoldingBracesStayText) {
    ProductRecord p = WebProduct();
    p[ColTitle] = Gbk("{价格}特价{ 限时}}");
    EXPECT_EQ(Fill("{标题}：{价格}", p), "{价格}特价{ 限时}}：39");
}

// Offsets are in UTF-8 bytes. In 价格{价钱}元 the unknown field starts after 6 bytes and is 8 long. In
// {标题}\n{标题 the unclosed brace sits at 9, after 8 bytes of {标题} and a newline. Spaces make { 标题}
// (9 bytes) unknown. Too-long and non-UTF-8 texts span the whole input, and an empty text spans
// nothing.
TEST(PostTemplate, RefusedTemplatesNameTheFault) {
    struct Case {
        std::string text;
        const char* says;
        size_t begin, length;
    };
    const std::string longText(10000, 'x');
    const Case cases[] = {
        {"", "空", 0, 0},
        {"价格{价钱}元", "未知的字段 {价钱}", 6, 8},
        {"{标题}\n{标题", "缺少对应的 “}”", 9, 1},
        {"{标题 {价格}", "缺少对应的 “}”", 0, 1},
        {"标题}", "缺少对应的 “{”", 6, 1},
        {"{{标题}}", "缺少对应的 “}”", 0, 1},
        {"{}", "未知的字段 {}", 0, 2},
        {"{ 标题}", "未知的字段", 0, 9},
        {longText, "太长", 0, 10000},
        {"\xff\xfe{标题}", "UTF-8", 0, 10},
    };
    for (const Case& c : cases) {
        const auto problem = ParsePostTemplate(c.text);
        ASSERT_TRUE(problem) << c.text.substr(0, 40);
        EXPECT_NE(problem->text.find(c.says), std::string::npos) << problem->text;
        EXPECT_EQ(problem->begin, c.begin) << c.text.substr(0, 40);
        EXPECT_EQ(problem->length, c.length) << c.text.substr(0, 40);
    }
    // The longest template taken, and the defaults.
    EXPECT_FALSE(ParsePostTemplate(std::string(kMaxPostTemplateChars - 4, 'x') + "{标题}"));
    EXPECT_FALSE(ParsePostTemplate(kDefaultCouponTemplate));
    EXPECT_FALSE(ParsePostTemplate(kDefaultPlainTemplate));
}

// The couponed open product takes the coupon template and the code at its own index. The web
// product takes the plain one, which asks for no code, so one code is enough. Posts are joined by
// a blank line.
TEST(PostTemplate, PostsTakeTheirTemplateByCouponAndStandApartByABlankLine) {
    PostTemplates templates;
    ASSERT_FALSE(ReadPostTemplates({"券:{标题} {淘口令}", "无券:{标题}", TpwdForm::Simple}, templates));
    EXPECT_TRUE(templates.coupon.uses(FieldTpwd));
    EXPECT_FALSE(templates.plain.uses(FieldTpwd));
    const std::string posts = JoinPosts(templates, {OpenPlatformProduct(), WebProduct()}, {"￥A￥"});
    EXPECT_EQ(posts, "券:夏季{新款}连衣裙 ￥A￥\n\n无券:纯棉T恤");
    // The web product has no promotion link, so it gets the fixed web-search reason; the open
    // product gets none.
    EXPECT_EQ(NoTpwdReason(WebProduct()), kWebSearchNoTpwd);
    EXPECT_EQ(NoTpwdReason(OpenPlatformProduct()), "");
}

// Nothing saved yet gives the defaults. Saving returns nothing on success. A refused template
// returns a message beginning with the name of the plain template, and the stored plain template
// stays as it was. A template edited in the INI file into an unknown field loads as its default,
// while the other template keeps its saved value.
TEST(PostTemplate, SettingsAreRememberedAndABadOneIsNotStored) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const PostSettings fresh = LoadPostSettings(folder);
    EXPECT_EQ(fresh.couponTemplate, kDefaultCouponTemplate);
    EXPECT_EQ(fresh.form, TpwdForm::Simple);

    // Model is used so that the form is also seen to round-trip.
    PostSettings mine{"{短标题} 券{优惠券}\n{淘口令}", "{标题}\n{淘口令}", TpwdForm::Model};
    EXPECT_FALSE(SavePostSettings(mine, folder));
    const PostSettings back = LoadPostSettings(folder);
    EXPECT_EQ(back.couponTemplate, mine.couponTemplate);
    EXPECT_EQ(back.plainTemplate, mine.plainTemplate);
    EXPECT_EQ(back.form, TpwdForm::Model);

    PostSettings bad = mine;
    bad.plainTemplate = "{标题";
    const auto refused = SavePostSettings(bad, folder);
    ASSERT_TRUE(refused);
    // rfind with position 0 tests a prefix: the message must begin with the name of the refused
    // template.
    EXPECT_EQ(refused->rfind("无券模板：", 0), 0u) << *refused;
    EXPECT_EQ(LoadPostSettings(folder).plainTemplate, mine.plainTemplate) << "the good one stays";

    // A file edited by hand into a bad template: that template gives way to its default.
    QSettings ini(QString::fromStdString(PostSettingsPath(folder)), QSettings::IniFormat);
    // {券} is no known field, so this stored template cannot be parsed.
    ini.setValue("posts/coupon_template", "{券}");
    ini.sync();
    EXPECT_EQ(LoadPostSettings(folder).couponTemplate, kDefaultCouponTemplate);
    EXPECT_EQ(LoadPostSettings(folder).plainTemplate, mine.plainTemplate);
}
