/*
 * Parses templates into literal and field pieces, fills them from one product's cells converted
 * from GBK to UTF-8, and stores the two templates and the 淘口令 form in an INI file.
 * ParsePostTemplate gates everything else: LoadPostSettings keeps a stored template only if it
 * parses, and SavePostSettings writes nothing unless ReadPostTemplates parses both. PostValuesOf
 * builds a product's whole value array once. AppendPost then only concatenates pieces, and
 * JoinPosts uses it to pick each product's template by its coupon and fill it with codes[i].
 */
#include "collect/post_template.h"

#include "collect/open_api_settings.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>

namespace tk {

namespace {
// A text is UTF-8 only if decoding and re-encoding give back the same bytes; an invalid sequence
// is replaced on decoding and so makes the two differ.
bool ValidUtf8(std::string_view s) {
    const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The comparison is byte-exact, so "{ 标题}" with a space is an unknown field (-1).
int FieldNamed(std::string_view name) {
    for (size_t i = 0; i < kPostFieldNames.size(); ++i)
        if (name == kPostFieldNames[i]) return static_cast<int>(i);
    return -1;
}

// Every field as "{name}", separated by single spaces.
std::string FieldList() {
    std::string out;
    for (const char* name : kPostFieldNames) out += std::string(out.empty() ? "" : " ") + "{" + name + "}";
    return out;
}

// A long name is shown by its start: the message has to fit a line of the dialog.
std::string Shown(std::string_view text) { return HeadUtf8(text, 12); }
} // namespace

bool PostTemplate::uses(PostField field) const {
    for (const Piece& piece : pieces)
        if (piece.field == field) return true;
    return false;
}

// Scans bytes: literal bytes pile up until a "{", whose name runs to the next brace of either
// kind. Bytes of a multi-byte UTF-8 character never equal a brace, so the scan cannot split one.
// Example: "A{价格}B" gives the pieces "A", field 2 and "B".
std::optional<PostTemplateProblem> ParsePostTemplate(std::string_view text, PostTemplate* out) {
    auto problem = [](std::string message, size_t begin, size_t length) {
        return PostTemplateProblem{std::move(message), begin, length};
    };
    if (text.empty()) return problem("模板是空的", 0, 0);
    if (!ValidUtf8(text)) return problem("模板含有无法识别的字符（不是 UTF-8 文本）", 0, text.size());
    // The limit counts characters, not bytes.
    if (Utf8Length(text) > kMaxPostTemplateChars)
        return problem("模板太长：最多 " + std::to_string(kMaxPostTemplateChars) + " 个字", 0, text.size());
    PostTemplate read;
    std::string literal;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') return problem("“}” 前面缺少对应的 “{”", i, 1);
        if (c != '{') {
            literal += c;
            continue;
        }
        const size_t end = text.find_first_of("{}", i + 1);
        // Meeting another "{" before any "}" means the first one was never closed.
        if (end == std::string_view::npos || text[end] == '{') return problem("“{” 后面缺少对应的 “}”", i, 1);
        const std::string_view name = text.substr(i + 1, end - i - 1);
        const int field = FieldNamed(name);
        if (field < 0)
            return problem("未知的字段 {" + Shown(name) + "}，可用的字段：" + FieldList(), i, end - i + 1);
        if (!literal.empty()) read.pieces.push_back({std::move(literal), -1});
        // The moved-from string is cleared so that the next literal starts empty.
        literal.clear();
        read.pieces.push_back({{}, field});
        // Jumping to the "}" lets the loop's ++i resume just after the field.
        i = end;
    }
    if (!literal.empty()) read.pieces.push_back({std::move(literal), -1});
    // out is written only after the whole template has read, so a refused template leaves the
    // caller's copy as it was.
    if (out) *out = std::move(read);
    return std::nullopt;
}

bool HasCoupon(const ProductRecord& product) { return TextToNumber(product[ColCoupon]) > 0; }

namespace {
} // namespace

// Every cell is converted from GBK. either() uses its first value unless it is empty; for example,
// a product with no short title gets its title.
PostValues PostValuesOf(const ProductRecord& p, std::string_view tpwd) {
    PostValues v;
    auto utf8 = [](const std::string& gbk) { return GbkToUtf8(gbk); };
    auto either = [&](const std::string& first, const std::string& second) {
        return utf8(first.empty() ? second : first);
    };
    v[FieldTitle] = utf8(p[ColTitle]);
    v[FieldShortTitle] = either(p.extras[ExtraShortTitle], p[ColTitle]);
    v[FieldPrice] = utf8(p[ColPrice]);
    // Without a coupon the price is what the buyer pays.
    v[FieldCouponPrice] = either(p[ColCouponPrice], p[ColPrice]);
    // Without a coupon this field is empty; with one, "元" follows the amount.
    v[FieldCoupon] = HasCoupon(p) ? utf8(p[ColCoupon]) + "元" : std::string();
    v[FieldRate] = utf8(p[ColRate]);
    v[FieldCommission] = utf8(p[ColCommission]);
    v[FieldSales] = utf8(p[ColSales]);
    v[FieldShop] = either(p.extras[ExtraShopTitle], p[ColNick]);
    v[FieldPromotionLink] = FullAddress(utf8(p.extras[ExtraPromotionLink]));
    // The open platform's list link is the promotion link; the item's own page is named by its id.
    if (!p.extras[ExtraPromotionLink].empty() && !p[ColItemId].empty())
        v[FieldItemLink] = "https://item.taobao.com/item.htm?id=" + utf8(p[ColItemId]);
    else
        v[FieldItemLink] = FullAddress(utf8(p[ColLink]));
    // The 淘口令 is already UTF-8 and goes in unconverted.
    v[FieldTpwd] = std::string(tpwd);
    v[FieldPicture] = FullAddress(utf8(p.extras[ExtraPicture]));
    return v;
}

// Appending to one string lets JoinPosts build every post into a single buffer.
void AppendPost(const PostTemplate& post, const PostValues& values, std::string& out) {
    for (const PostTemplate::Piece& piece : post.pieces)
        out += piece.field < 0 ? piece.text : values[static_cast<size_t>(piece.field)];
}

std::string FillPost(const PostTemplate& post, const PostValues& values) {
    std::string out;
    AppendPost(post, values, out);
    return out;
}

PostSettings DefaultPostSettings() { return {kDefaultCouponTemplate, kDefaultPlainTemplate, TpwdForm::Simple}; }

std::string PostSettingsPath(const std::string& folder) {
    return (folder.empty() ? UserConfigFolder() : folder) + "/post_templates.ini";
}

namespace {
const char* const kCouponKey = "posts/coupon_template";
const char* const kPlainKey = "posts/plain_template";
const char* const kFormKey = "posts/tpwd_form";
} // namespace

// Starts from the defaults. A stored template replaces its default only when it is present and
// parses, and the form becomes Model only for the exact text "model".
PostSettings LoadPostSettings(const std::string& folder) {
    PostSettings s = DefaultPostSettings();
    const QSettings ini(QString::fromStdString(PostSettingsPath(folder)), QSettings::IniFormat);
    auto read = [&ini](const char* key, std::string& into) {
        const QVariant v = ini.value(QString::fromLatin1(key));
        if (!v.isValid()) return;
        const std::string text = v.toString().toStdString();
        // ParsePostTemplate returns nothing on success, so the negation means "read without a
        // problem".
        if (!ParsePostTemplate(text)) into = text;
    };
    read(kCouponKey, s.couponTemplate);
    read(kPlainKey, s.plainTemplate);
    if (ini.value(QString::fromLatin1(kFormKey)).toString() == QLatin1String("model")) s.form = TpwdForm::Model;
    return s;
}

std::optional<std::string> ReadPostTemplates(const PostSettings& settings, PostTemplates& out) {
    // The coupon template is checked first. The message carries the problem's text but not its
    // offsets.
    if (auto problem = ParsePostTemplate(settings.couponTemplate, &out.coupon)) return "有券模板：" + problem->text;
    if (auto problem = ParsePostTemplate(settings.plainTemplate, &out.plain)) return "无券模板：" + problem->text;
    return std::nullopt;
}

std::optional<std::string> SavePostSettings(const PostSettings& settings, const std::string& folder) {
    PostTemplates check;
    if (auto problem = ReadPostTemplates(settings, check)) return problem;
    const QString path = QString::fromStdString(PostSettingsPath(folder));
    // Makes the folder first, so that the file can be written where no folder existed yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(QString::fromLatin1(kCouponKey), QString::fromStdString(settings.couponTemplate));
    ini.setValue(QString::fromLatin1(kPlainKey), QString::fromStdString(settings.plainTemplate));
    ini.setValue(QString::fromLatin1(kFormKey), settings.form == TpwdForm::Model ? "model" : "simple");
    // Flushing before the status check lets a failed write be reported.
    ini.sync();
    if (ini.status() != QSettings::NoError) return "无法写入 " + path.toStdString();
    return std::nullopt;
}

std::string JoinPosts(const PostTemplates& templates, const std::vector<ProductRecord>& products,
                      const std::vector<std::string>& codes) {
    std::string out;
    for (size_t i = 0; i < products.size(); ++i) {
        if (i > 0) out += "\n\n";
        // When codes is shorter than products, the remaining posts get an empty 淘口令.
        AppendPost(templates.of(products[i]), PostValuesOf(products[i], i < codes.size() ? codes[i] : ""), out);
    }
    return out;
}

std::string NoTpwdReason(const ProductRecord& product) {
    // Only a product without a promotion link gets a reason.
    return product.extras[ExtraPromotionLink].empty() ? kWebSearchNoTpwd : std::string();
}

} // namespace tk
