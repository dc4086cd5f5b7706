/*
 * Talks to the open platform's material search method and turns its answers into product rows.
 * MaterialParams maps the search boxes to method parameters, and CommonParams adds the platform's
 * common parameters plus a signature over both sets. CallOpenApi puts the common set in the URL
 * and posts the method set as a form, and ParseMaterialAnswer reads the JSON body, simplified or
 * wrapped, into OpenApiItem values. OpenApiSource::readPage drives one page: it waits out a short
 * rate ban once per source, ends the run on any other error, and passes each item that meets the
 * local sales filter through ProductFromItem to the page context.
 */
#include "collect/open_api_client.h"
#include "collect/open_api_errors.h"

#include "net/fetch_url.h"
#include "app/client_log.h"
#include "collect/url_encode.h"
#include "text/encoding.h"
#include "text/gbk_text.h"
#include "text/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tk {

// An empty sort leaves the platform's own order. Otherwise only the six fields below with _asc or
// _des pass, so "tk_rate_des" is accepted and a bare "tk_rate" is refused.
bool ValidOpenApiSort(std::string_view sort) {
    if (sort.empty()) return true;
    static const char* const fields[] = {"total_sales", "tk_rate", "tk_total_sales", "tk_total_commi",
                                         "final_promotion_price", "match"};
    for (const char* field : fields)
        for (const char* end : {"_asc", "_des"})
            if (sort == std::string(field) + end) return true;
    return false;
}

// An unknown value gets the first choice's label rather than null, so callers can always print the
// result.
const char* OpenApiSortLabel(std::string_view sort) {
    for (const auto& choice : kOpenApiSorts)
        if (sort == choice.value) return choice.label;
    return kOpenApiSorts[0].label;
}

namespace {
// Empty text counts as not digits, so an empty pid goes on to the prefix check and is refused
// there.
bool AllDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}
} // namespace

std::optional<std::string> AdzoneFromPid(std::string_view text) {
    // "mm_<digits>_<digits>_<adzone>", or the adzone's digits alone.
    if (AllDigits(text)) return std::string(text);
    if (!text.starts_with("mm_")) return std::nullopt;
    const std::vector<std::string> parts = SplitText(text.substr(3), "_");
    // "mm_12_34_56" splits into 12, 34 and 56 and gives "56". A fourth part, a part that is not
    // all digits (an empty one included) or a trailing underscore refuses the whole text.
    if (parts.size() != 3 || text.ends_with('_') || !AllDigits(parts[0]) || !AllDigits(parts[1]) ||
        !AllDigits(parts[2]))
        return std::nullopt;
    return parts[2];
}

std::string OpenApiTimestamp(std::chrono::system_clock::time_point when) {
    // The platform reads the time in China's zone; shifting by hand keeps TZ and the machine's zone out of it.
    const std::time_t t = std::chrono::system_clock::to_time_t(when) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {
std::string Trimmed(const std::string& gbk) {
    size_t a = gbk.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = gbk.find_last_not_of(" \t\r\n");
    return gbk.substr(a, b - a + 1);
}

// A box's number as the method wants it: empty when the box holds none.
std::string NumberText(const std::string& gbk, double scale = 1) {
    const std::string t = Trimmed(gbk);
    // A leading sign or any other non-digit makes the box count as empty, so "-5" sends nothing.
    // Values are rounded to two decimals after scaling: a price of "12.3456" becomes 12.35, and a
    // rate of "5.5" scaled by 100 becomes 550.
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return {};
    return FormatReal(std::round(TextToNumber(t) * scale * 100) / 100);
}
} // namespace

OpenApiParams MaterialParams(const OpenApiConfig& config, const SearchConditions& c, int page, int pageSize) {
    OpenApiParams p;
    p["adzone_id"] = config.adzoneId;
    // The keyword box holds GBK, and the platform is sent UTF-8.
    p["q"] = GbkToUtf8(c.keyword);
    p["page_no"] = std::to_string(page);
    p["page_size"] = std::to_string(pageSize);
    if (!config.sort.empty()) p["sort"] = config.sort;
    if (c.tmallOnly) p["is_tmall"] = "true";
    if (c.freeShipping) p["need_free_shipment"] = "true";
    // The rate boxes hold percent; the method takes hundredths of a percent as whole numbers.
    const std::string rateFrom = NumberText(c.rateFrom, 100), rateTo = NumberText(c.rateTo, 100);
    // TextToInt64 reads the already rounded text, so 5.5 percent goes out as 550.
    if (!rateFrom.empty()) p["start_tk_rate"] = std::to_string(TextToInt64(rateFrom));
    if (!rateTo.empty()) p["end_tk_rate"] = std::to_string(TextToInt64(rateTo));
    const std::string priceFrom = NumberText(c.priceFrom), priceTo = NumberText(c.priceTo);
    if (!priceFrom.empty()) p["start_price"] = priceFrom;
    if (!priceTo.empty()) p["end_price"] = priceTo;
    return p;
}

OpenApiParams CommonParams(const OpenApiConfig& config, const OpenApiParams& methodParams,
                           std::chrono::system_clock::time_point when, const char* method) {
    OpenApiParams common;
    common["method"] = method;
    common["app_key"] = config.appKey;
    common["timestamp"] = OpenApiTimestamp(when);
    common["v"] = "2.0";
    common["format"] = "json";
    common["sign_method"] = SignMethodName(config.signMethod);
    if (config.simplify) common["simplify"] = "true";
    // The signature covers the method parameters and the common ones together. It is stored after
    // signing, so it never signs itself, and only the common set is returned because the method
    // set travels in the form body.
    OpenApiParams all = methodParams;
    all.insert(common.begin(), common.end());
    common["sign"] = SignParams(all, config.appSecret, config.signMethod);
    return common;
}

std::string FormEncode(const OpenApiParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        // A '&' is placed between pairs only, never before the first or after the last.
        if (!out.empty()) out += '&';
        out += UrlEncode(name, true, false) + '=' + UrlEncode(value, true, false);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
namespace {
// Strings pass through and booleans become "true" or "false". Null, arrays and objects give empty
// text, so a missing member reads as empty.
std::string Text(const QJsonValue& v) {
    if (v.isString()) return v.toString().toStdString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Ids arrive as numbers in some answers: keep every digit of an integer.
        if (std::floor(d) == d && std::fabs(d) < 9.2e18) return std::to_string(v.toInteger(static_cast<qint64>(d)));
        return FormatReal(d);
    }
    if (v.isBool()) return v.toBool() ? "true" : "false";
    return {};
}

// A list with or without the wrapper object the unsimplified form puts around it.
QJsonArray List(const QJsonValue& v, const char* wrapper) {
    // The unsimplified form wraps a list in an object, e.g. {"string":[...]} for small_images. Any
    // other shape gives an empty list.
    if (v.isArray()) return v.toArray();
    if (v.isObject()) return v.toObject().value(QLatin1String(wrapper)).toArray();
    return {};
}

// Each member is read through Text from objects that may be empty, so a missing part leaves its
// fields empty instead of failing.
OpenApiItem ReadItem(const QJsonObject& o) {
    OpenApiItem item;
    item.itemId = Text(o.value("item_id"));
    const QJsonObject basic = o.value("item_basic_info").toObject();
    item.title = Text(basic.value("title"));
    item.shortTitle = Text(basic.value("short_title"));
    item.shopTitle = Text(basic.value("shop_title"));
    item.userType = Text(basic.value("user_type"));
    item.volume = Text(basic.value("volume"));
    item.tkTotalSales = Text(basic.value("tk_total_sales"));
    item.pictUrl = Text(basic.value("pict_url"));
    for (const QJsonValue& small : List(basic.value("small_images"), "string"))
        if (std::string address = Text(small); !address.empty()) item.smallImages.push_back(std::move(address));
    item.whiteImage = Text(basic.value("white_image"));
    const QJsonObject price = o.value("price_promotion_info").toObject();
    item.zkFinalPrice = Text(price.value("zk_final_price"));
    item.reservePrice = Text(price.value("reserve_price"));
    item.finalPromotionPrice = Text(price.value("final_promotion_price"));
    // Only the first entry titled 商品券 fills the coupon fields; entries before it are skipped and
    // the loop stops after it.
    for (const QJsonValue& entry : List(price.value("final_promotion_path_list"), "final_promotion_path_map_data")) {
        const QJsonObject e = entry.toObject();
        if (e.value("promotion_title").toString() != QStringLiteral("商品券")) continue;
        item.hasCoupon = true;
        item.couponFee = Text(e.value("promotion_fee"));
        item.couponEnd = PromotionTime(Text(e.value("promotion_end_time")));
        break;
    }
    const QJsonObject publish = o.value("publish_info").toObject();
    item.clickUrl = Text(publish.value("click_url"));
    item.couponShareUrl = Text(publish.value("coupon_share_url"));
    item.incomeRate = Text(publish.value("income_rate"));
    const QJsonObject income = publish.value("income_info").toObject();
    item.commissionRate = Text(income.value("commission_rate"));
    item.commissionAmount = Text(income.value("commission_amount"));
    return item;
}
} // namespace

// Returns -1 when no column has this header.
int CouponColumn(std::string_view header) {
    for (size_t i = 0; i < kProductColumns.size(); ++i)
        if (header == kProductColumns[i].header) return static_cast<int>(i);
    return -1;
}

namespace {
// The coupon columns, found by their headers so that a list without them simply gets none: 优惠券 and 券截止 from
// the 商品券 entry, 券后价 the answer's final price; 剩余券 stays empty, the answer has no such member.
void FillCouponCells(ProductRecord& row, const OpenApiItem& item) {
    auto put = [&row](const char* header, const std::string& utf8) {
        if (const int c = CouponColumn(header); c > 0) row[c] = Utf8ToGbk(utf8);
    };
    // The final price is filled whether or not there is a coupon; the coupon fee and end time are
    // filled only when a 商品券 entry was found.
    put("券后价", item.finalPromotionPrice);
    if (!item.hasCoupon) return;
    put("优惠券", item.couponFee);
    put("券截止", item.couponEnd);
}
} // namespace

// Gives one of three results. Unreadable covers text that is not a JSON object, or an object with
// neither the wrapped response nor the simplified member. The other two are readable with an
// error, or readable with a response object.
OpenApiReply ReadOpenApiReply(std::string_view body, const char* responseName, const char* simplifiedMember) {
    OpenApiReply reply;
    QJsonParseError problem{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &problem);
    if (problem.error != QJsonParseError::NoError || !doc.isObject()) return reply;
    const QJsonObject root = doc.object();
    if (root.contains("error_response")) {
        const QJsonObject e = root.value("error_response").toObject();
        OpenApiError error;
        error.code = TextToInt64(Text(e.value("code")));
        // The platform's words go to the screen and the log: no more of them than a message needs.
        error.msg = CutUtf8(Text(e.value("msg")));
        error.subCode = CutUtf8(Text(e.value("sub_code")));
        error.subMsg = CutUtf8(Text(e.value("sub_msg")));
        reply.readable = true;
        reply.error = error;
        return reply;
    }
    reply.response = root.value(responseName).toObject();
    // In simplified form the root itself carries the members, and it is recognised by
    // simplifiedMember.
    if (reply.response.isEmpty() && root.contains(simplifiedMember)) reply.response = root;
    // A response object that is present but empty also counts as unreadable.
    reply.readable = !reply.response.isEmpty();
    return reply;
}

OpenApiAnswer ParseMaterialAnswer(std::string_view body) {
    OpenApiAnswer answer;
    const OpenApiReply reply = ReadOpenApiReply(body, "tbk_dg_material_optional_upgrade_response", "result_list");
    answer.readable = reply.readable;
    answer.error = reply.error;
    // An error or an unreadable body leaves totalResults at its default and the item list empty.
    if (!reply.readable || reply.error) return answer;
    const QJsonObject& response = reply.response;
    answer.totalResults = TextToInt64(Text(response.value("total_results")));
    // Elements that are not objects are skipped silently.
    for (const QJsonValue& v : List(response.value("result_list"), "map_data"))
        if (v.isObject()) answer.items.push_back(ReadItem(v.toObject()));
    return answer;
}

// Values above 100 are taken as hundredths of a percent: "550" becomes 5.5, while "5.5" stays 5.5.
std::string IncomeRatePercent(std::string_view rate) {
    if (rate.empty()) return {};
    double value = TextToNumber(rate);
    if (value > 100) value /= 100;
    return FormatReal(value);
}

std::string PromotionTime(std::string_view time) {
    // Text with fewer than twelve characters, or with any non-digit, is returned as it stands.
    // Only a longer all-digit stamp is read as milliseconds.
    const bool digits = time.size() >= 12 && time.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) return std::string(time);
    // Past what the system clock can hold (the year 2262 in nanoseconds) it is no time stamp we can show, and
    // converting it would overflow: keep the text.
    const int64_t kLastMillisecond =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();
    // Past 18 digits the text is treated as beyond the limit without being parsed, since 19 digits
    // can exceed int64.
    const int64_t value = time.size() > 18 ? kLastMillisecond : TextToInt64(time);
    if (value >= kLastMillisecond) return std::string(time);
    const auto ms = std::chrono::milliseconds(value);
    // The milliseconds are formatted like a request time, shifted to the platform's zone.
    return OpenApiTimestamp(std::chrono::system_clock::time_point(ms));
}

namespace {
// The platform gives some links without their scheme ("//s.click.taobao.com/…").
} // namespace

// Each cell is converted from UTF-8 to GBK. ColLink takes the coupon share link whenever one is
// present, but ExtraPromotionLink takes it only when a 商品券 entry was also found, so the two links
// can differ.
ProductRecord ProductFromItem(const OpenApiItem& item) {
    ProductRecord row;
    row[ColTitle] = Utf8ToGbk(item.title);
    row[ColPrice] = Utf8ToGbk(item.zkFinalPrice);
    row[ColRate] = Utf8ToGbk(IncomeRatePercent(item.incomeRate));
    row[ColCommission] = Utf8ToGbk(item.commissionAmount);
    row[ColPromotion] = Utf8ToGbk(item.tkTotalSales);
    row[ColSales] = Utf8ToGbk(item.volume);
    row[ColNick] = Utf8ToGbk(item.shopTitle); // the answer names the shop, not the seller
    row[ColItemId] = Utf8ToGbk(item.itemId);
    // The marketer's own promotion link, the coupon one when the product has a coupon.
    row[ColLink] = Utf8ToGbk(FullAddress(item.couponShareUrl.empty() ? item.clickUrl : item.couponShareUrl));
    FillCouponCells(row, item);
    row.extras[ExtraShortTitle] = Utf8ToGbk(item.shortTitle);
    row.extras[ExtraShopTitle] = Utf8ToGbk(item.shopTitle);
    const bool couponLink = item.hasCoupon && !item.couponShareUrl.empty();
    row.extras[ExtraPromotionLink] = Utf8ToGbk(FullAddress(couponLink ? item.couponShareUrl : item.clickUrl));
    // The white-background picture stands in for a missing main one, and is one of the small ones otherwise.
    const std::string main = PictureAddress(item.pictUrl.empty() ? item.whiteImage : item.pictUrl);
    row.extras[ExtraPicture] = Utf8ToGbk(main);
    std::vector<std::string> smalls = item.smallImages;
    // When a main picture exists, the white picture is added to the small ones and then filtered
    // like them.
    if (!item.pictUrl.empty() && !item.whiteImage.empty()) smalls.push_back(item.whiteImage);
    std::string spaced;
    // Empty addresses and the main picture itself are dropped, and the rest are joined with single
    // spaces.
    for (const std::string& small : smalls) {
        const std::string address = PictureAddress(small);
        // A blank inside an address would split it in two.
        if (address.empty() || address == main || address.find(' ') != std::string::npos) continue;
        if (!spaced.empty()) spaced += ' ';
        spaced += address;
    }
    row.extras[ExtraSmallPictures] = Utf8ToGbk(spaced);
    // A user type of "1" gives "1" and any other nonempty value gives "0". An empty value leaves
    // the extra unset.
    if (!item.userType.empty()) row.extras[ExtraTmall] = item.userType == "1" ? "1" : "0";
    return row;
}

std::string OpenApiBanNotice(int secondsLeft) {
    return "开放平台限流，" + std::to_string(secondsLeft) + " 秒后重试";
}

bool PointsToSettings(const OpenApiError& e) {
    // These codes, and sub codes containing these words, are the ones for which the settings hint
    // is added.
    return e.code == 25 || e.code == 11 || e.code == 29 || e.subCode.find("invalid-signature") != std::string::npos ||
           e.subCode.find("permission") != std::string::npos;
}

std::string OpenApiErrorText(const OpenApiError& e, bool pointToSettings) {
    std::string platform = e.msg;
    // The message and the sub message are joined with one space only when both are present.
    if (!e.subMsg.empty()) platform += (e.msg.empty() ? "" : " ") + e.subMsg;
    std::string text = kOpenApiErrorPrefix + OpenApiErrorText(e.code, e.subCode, platform);
    if (pointToSettings && PointsToSettings(e)) text += kOpenApiSettingsHint;
    return Utf8ToGbk(text);
}

std::optional<int> BanSeconds(const OpenApiError& e) {
    // Only code 7 is read for a ban length; every other code gives nullopt.
    if (e.code != 7) return std::nullopt;
    // "... last for 17 more seconds": a plain walk over the digits, however many the message holds.
    constexpr std::string_view lead = "last for ", tail = " more second";
    constexpr int kLongest = 1'000'000;
    // The sub message comes first, so a number found there wins over one in the message.
    const std::string text = e.subMsg + " " + e.msg;
    // When a "last for" is not followed by digits and the tail, the search goes on from the next
    // character.
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        size_t i = at + lead.size();
        const size_t first = i;
        int seconds = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            seconds = std::min(seconds * 10 + (text[i] - '0'), kLongest);
        if (i > first && text.compare(i, tail.size(), tail) == 0) return seconds;
    }
    return std::nullopt;
}

OpenApiHttpAnswer PostOpenApi(const std::string& url, const std::string& form) {
    std::string lines = "Content-Type: application/x-www-form-urlencoded;charset=utf-8";
    std::string headers;
    OpenApiHttpAnswer answer;
    // An empty cookie text keeps the web search's log-in cookies away from the platform.
    answer.body = FetchUrl(url, 1, {}, std::string(), nullptr, &lines, &headers, false, form);
    // The status is read from the first header line, e.g. "HTTP/1.1 200 OK" gives 200 from the
    // three characters after the first space. Without such a line the status keeps its default.
    if (headers.rfind("HTTP/", 0) == 0) {
        const size_t space = headers.find(' ');
        if (space != std::string::npos) answer.status = static_cast<int>(TextToInt64(headers.substr(space + 1, 3)));
    }
    return answer;
}

OpenApiHttpAnswer CallOpenApi(const OpenApiConfig& config, const char* method, const OpenApiParams& own,
                              const OpenApiPost& post, std::chrono::system_clock::time_point when) {
    const OpenApiParams common = CommonParams(config, own, when, method);
    // A URL that already has a query gets '&' instead of '?'.
    const std::string separator = config.url.find('?') == std::string::npos ? "?" : "&";
    // The common parameters, the signature among them, go in the URL, and the method's own
    // parameters go in the form body.
    return post(config.url + separator + FormEncode(common), FormEncode(own));
}

BanWaited WaitOutBan(const OpenApiError& error, const BanWait& wait) {
    const std::optional<int> ban = BanSeconds(error);
    // An error that is not a ban, or a ban longer than kMostBanWaited, returns at once without any
    // wait.
    if (!ban || *ban > kMostBanWaited) return BanWaited::NotABan;
    // The stop request is checked before each second, so a stop is seen within one pause. tick
    // receives the seconds still left, e.g. 17 down to 1.
    for (int left = *ban; left > 0; --left) {
        if (wait.stop && wait.stop()) return BanWaited::Stopped;
        if (wait.tick) wait.tick(left);
        wait.pause(1000);
    }
    return BanWaited::Waited;
}

// ---------------------------------------------------------------------------------------------------------
OpenApiSource::OpenApiSource(OpenApiConfig config, SearchConditions conditions, OpenApiPost post, Clock clock)
    : m_config(std::move(config)), m_conditions(std::move(conditions)), m_post(std::move(post)),
      m_clock(std::move(clock)) {
    // A null post or clock falls back to the defaults, so tests can inject either one alone.
    if (!m_post) m_post = PostOpenApi;
    if (!m_clock) m_clock = [] { return std::chrono::system_clock::now(); };
}

OpenApiAnswer OpenApiSource::call(int page, int pageSize) {
    const OpenApiParams own = MaterialParams(m_config, m_conditions, page, pageSize);
    return ParseMaterialAnswer(CallOpenApi(m_config, kMaterialMethod, own, m_post, m_clock()).body);
}

PageOutcome OpenApiSource::readPage(int page, PageContext& context) {
    PageOutcome outcome;
    const double minSales = TextToNumber(m_conditions.minSales);
    // The notice that the sales filter runs locally is given once per source, on the first page
    // that uses it.
    if (minSales > 0 && !m_toldSalesFilter) {
        m_toldSalesFilter = true;
        context.sink.notice(Utf8ToGbk(kOpenApiSalesFilterNotice));
    }
    OpenApiAnswer answer = call(page, kOpenApiPageSize);
    // m_waitedBan is set after any real ban, whether waited out or stopped, so a later ban on this
    // source ends the run.
    if (answer.error && !m_waitedBan) {
        // A short ban is waited out once; the run then asks for the same page again.
        const BanWaited waited = WaitOutBan(
            *answer.error, {[&] { return context.sink.stopRequested(); },
                            [&](int left) { context.sink.notice(Utf8ToGbk(OpenApiBanNotice(left))); }, context.pause});
        if (waited != BanWaited::NotABan) m_waitedBan = true;
        // A stop during the wait returns a default outcome, with nothing taken.
        if (waited == BanWaited::Stopped) return outcome;
        // If the repeated call errors again, the error branch below ends the run.
        if (waited == BanWaited::Waited) answer = call(page, kOpenApiPageSize);
    }
    if (answer.error) {
        // The answer's words only: the request, which carries the key and the signature, stays out of the log.
        qCInfo(lcCollect).noquote() << "open platform error" << answer.error->code
                                    << QString::fromStdString(answer.error->msg)
                                    << QString::fromStdString(answer.error->subCode);
        outcome.endRun = true;
        outcome.reason = OpenApiErrorText(*answer.error);
        return outcome;
    }
    if (!answer.readable) {
        outcome.readable = false;
        return outcome;
    }
    // Counted before the local sales filter: a page the filter thins is not the platform's last.
    outcome.asked = kOpenApiPageSize;
    outcome.received = static_cast<int>(answer.items.size());
    for (const OpenApiItem& item : answer.items) {
        // Items below the minimum sales are dropped here; a minimum of 0 or less keeps every item.
        if (minSales > 0 && TextToNumber(item.volume) < minSales) continue;
        ProductRecord row = ProductFromItem(item);
        context.take(row);
    }
    return outcome;
}

OpenApiTestOutcome TestOpenApiConnection(const OpenApiConfig& config, const OpenApiPost& post) {
    // Empty conditions and a page size of 1 keep the call small; only the error, readability and
    // totalResults are used.
    OpenApiSource source(config, SearchConditions{}, post);
    const OpenApiAnswer answer = source.call(1, 1);
    OpenApiTestOutcome outcome;
    if (answer.error) {
        outcome.text = OpenApiErrorText(*answer.error, false); // the user is in the settings already
    } else if (!answer.readable) {
        outcome.text = Utf8ToGbk(kOpenApiNoAnswer);
    } else {
        outcome.ok = true;
        outcome.text = Utf8ToGbk("连接成功，开放平台共有 " + std::to_string(answer.totalResults) + " 个商品");
    }
    return outcome;
}

} // namespace tk
