#pragma once
// Promotion texts ("文案"): a template with fields in braces, filled for one product at a time. Templates and
// texts are UTF-8; the products' cells come in GBK as the list holds them.
#include "collect/collection.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

enum PostField { FieldTitle = 0, FieldShortTitle, FieldPrice, FieldCouponPrice, FieldCoupon, FieldRate,
                 FieldCommission, FieldSales, FieldShop, FieldItemLink, FieldPromotionLink, FieldTpwd,
                 FieldPicture, kPostFieldCount };

// The names written between the braces, in PostField order.
inline constexpr std::array<const char*, kPostFieldCount> kPostFieldNames = {
    "标题", "短标题", "价格", "券后价", "优惠券", "佣金比例", "佣金", "月销量", "店铺", "商品链接", "推广链接", "淘口令",
    "主图链接"};

// A template longer than this many characters is refused.
inline constexpr size_t kMaxPostTemplateChars = 2000;

// A template read: literal text and fields, in order.
struct PostTemplate {
    struct Piece {
        std::string text; // literal text (field < 0)
        int field = -1;
    };
    std::vector<Piece> pieces;
    bool uses(PostField field) const;
};

// Why a template cannot be used, with the bytes at fault (UTF-8 offsets into the template) for the editor.
struct PostTemplateProblem {
    std::string text; // UTF-8, for the user
    size_t begin = 0;
    size_t length = 0;
};

// Reads a template. Refused: an empty or over-long text, bytes that are not UTF-8, a field name not in
// kPostFieldNames, a "{" without its "}" and a "}" without its "{". The first fault found is reported.
std::optional<PostTemplateProblem> ParsePostTemplate(std::string_view utf8, PostTemplate* out = nullptr);

// The values of one product's fields, UTF-8; an empty one leaves its field empty.
using PostValues = std::array<std::string, kPostFieldCount>;

// A product has a coupon when its coupon amount is a number above zero.
bool HasCoupon(const ProductRecord& product);
// The fields of a product as its source gave them; tpwd is the product's 淘口令, made elsewhere.
PostValues PostValuesOf(const ProductRecord& product, std::string_view tpwd = {});

// Appends the filled template to out. Values go in as they are: braces in a title are text, not fields.
void AppendPost(const PostTemplate& post, const PostValues& values, std::string& out);
std::string FillPost(const PostTemplate& post, const PostValues& values);

// The two 淘口令 forms the platform gives: password_simple (the default) and model.
enum class TpwdForm { Simple, Model };

// The user's templates: one for products with a coupon, one for the others, and the 淘口令 form.
struct PostSettings {
    std::string couponTemplate;
    std::string plainTemplate;
    TpwdForm form = TpwdForm::Simple;
};
inline constexpr const char* kDefaultCouponTemplate =
    "{标题}\n【在售价】{价格}元\n【优惠券】{优惠券}\n【券后价】{券后价}元\n【下单】复制这条信息{淘口令}，打开手机淘宝";
inline constexpr const char* kDefaultPlainTemplate =
    "{标题}\n【在售价】{价格}元\n【券后价】{券后价}元\n【下单】复制这条信息{淘口令}，打开手机淘宝";
PostSettings DefaultPostSettings();

// The settings file of a folder (post_templates.ini); the user's config folder when folder is empty. A stored
// template that no longer reads (an edited file) gives way to its default.
std::string PostSettingsPath(const std::string& folder = {});
PostSettings LoadPostSettings(const std::string& folder = {});
// Refuses templates that do not read; the reason (UTF-8) when it refused or could not write.
std::optional<std::string> SavePostSettings(const PostSettings& settings, const std::string& folder = {});

// The templates read, the coupon one for products with a coupon.
struct PostTemplates {
    PostTemplate coupon, plain;
    const PostTemplate& of(const ProductRecord& product) const { return HasCoupon(product) ? coupon : plain; }
};
// Both templates read; the first problem, prefixed with which template it is in, otherwise.
std::optional<std::string> ReadPostTemplates(const PostSettings& settings, PostTemplates& out);

// The posts of the products, each with its 淘口令 (codes[i], may be empty), separated by a blank line.
std::string JoinPosts(const PostTemplates& templates, const std::vector<ProductRecord>& products,
                      const std::vector<std::string>& codes);

// Why a product's post has no 淘口令 though its template asks for one, UTF-8; empty when it can have one.
std::string NoTpwdReason(const ProductRecord& product);

inline constexpr const char* kWebSearchNoTpwd =
    "网页搜索的商品没有您的推广链接，{推广链接}和{淘口令}为空；开放平台来源采集的商品在复制文案时生成淘口令";

} // namespace tk
