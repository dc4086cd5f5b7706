// /router/rest: the open platform gateway as the client meets it — app_key, a 10-minute timestamp window and
// the signature in all three methods checked over the merged query and form, then the material search and the
// 淘口令 of one of its promotion links answered in either simplify form.
#include "router_rest.h"

#include "catalogue.h"
#include "product_pictures.h"
#include "router_sign.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace sample {

namespace {

using Params = std::map<std::string, std::string>;

// Form decoding: '+' becomes a space and %XX becomes a byte, so "a%2Bb+c" gives "a+b c". A '%' not
// followed by two hex digits is kept as it is.
std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') out += ' ';
        else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += s[i];
    }
    return out;
}

// The key ends at the first '=', so values may contain '='. A piece without '=' gets an empty
// value, and empty pieces from "&&" are skipped. A repeated key overwrites the earlier one, so the
// body, parsed second, wins over the query.
void ParseForm(const std::string& text, Params& into) {
    size_t i = 0;
    while (i < text.size()) {
        size_t amp = text.find('&', i);
        if (amp == std::string::npos) amp = text.size();
        const std::string pair = text.substr(i, amp - i);
        const size_t eq = pair.find('=');
        if (!pair.empty()) into[Decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
        i = amp + 1;
    }
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// sub_code and sub_msg are left out entirely when empty.
std::string ErrorJson(int code, const std::string& msg, const std::string& subCode, const std::string& subMsg) {
    return "{\"error_response\":{\"code\":" + std::to_string(code) + ",\"msg\":" + JsonString(msg) +
           (subCode.empty() ? "" : ",\"sub_code\":" + JsonString(subCode)) +
           (subMsg.empty() ? "" : ",\"sub_msg\":" + JsonString(subMsg)) + ",\"request_id\":\"sample\"}}";
}

// "yyyy-MM-dd HH:mm:ss" in GMT+8 to seconds since the epoch; -1 when malformed.
long long ChinaTime(const std::string& text) {
    // timegm reads the fields as UTC, and subtracting 8 hours shifts from GMT+8: "1970-01-01
    // 08:00:00" gives 28800 − 28800 = 0.
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return -1;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<long long>(timegm(&tm)) - 8 * 3600;
}

// Accepts only digits and dots: "1.2.3" passes, while "-1" and "" fail.
bool IsNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos;
}

// feeYuan is in whole yuan. end already holds JSON, a bare number or a quoted string, and is
// spliced in without escaping.
struct Coupon {
    bool has = false;
    long long feeYuan = 0;
    std::string end;
};
// Every third product has a coupon of about a tenth of its price; half of them state the end as a millisecond
// stamp, half as text, as the platform is not consistent about it.
Coupon CouponOf(const Product& p) {
    Coupon c;
    if (p.auctionId % 3 != 0 || p.noCoupon) return c;
    c.has = true;
    // priceTenths / 100 is a tenth of the price in yuan: 1990 tenths (199.0) gives 19, with a
    // floor of 1.
    c.feeYuan = std::max<long long>(1, p.priceTenths / 100);
    // Only multiples of 3 get here, so multiples of 6 get the millisecond number and odd multiples
    // of 3 get the quoted text.
    c.end = p.auctionId % 2 == 0 ? "1767196799000" : "\"2025-12-31 23:59:59\"";
    return c;
}

// The first four characters, cut on a character's boundary.
std::string ShortTitle(const std::string& title) {
    // Steps by the UTF-8 lead byte's length, so "T恤短袖夏" gives "T恤短袖" (1 + 3 + 3 + 3 bytes). The
    // min keeps a cut-off last character inside the string.
    size_t i = 0;
    for (int chars = 0; chars < 4 && i < title.size(); ++chars) {
        const auto c = static_cast<unsigned char>(title[i]);
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    }
    return title.substr(0, std::min(i, title.size()));
}

// The promotion links of a product for an ad zone: the click link without its scheme, as the platform gives
// it at times, the coupon link with it.
std::string ClickUrl(const std::string& id, const std::string& adzone) {
    return "//s.click.example/t?e=" + id + "&adzone=" + adzone;
}
std::string CouponShareUrl(const std::string& id, const std::string& adzone) {
    return "https://uland.example/coupon?e=" + id + "&adzone=" + adzone;
}

// The main picture and two small ones on this server; every fourth product has a white-background one too.
std::string PicturesJson(const Product& p, bool simplify, const std::string& host) {
    // With simplify the small images are a plain array; without it they are wrapped in
    // {"string":[…]}. k = 3 is used only for the white picture.
    std::string smalls;
    for (int k = 1; k <= 2; ++k) smalls += (k > 1 ? "," : "") + JsonString(SmallPictureUrl(host, p.auctionId, k));
    std::string out = ",\"pict_url\":" + JsonString(PictureUrl(host, p.auctionId));
    out += simplify ? ",\"small_images\":[" + smalls + "]" : ",\"small_images\":{\"string\":[" + smalls + "]}";
    if (p.auctionId % 4 == 0) out += ",\"white_image\":" + JsonString(SmallPictureUrl(host, p.auctionId, 3));
    return out;
}

std::string ItemJson(const Product& p, bool simplify, const std::string& adzone, const std::string& host) {
    const std::string id = std::to_string(p.auctionId);
    const Coupon coupon = CouponOf(p);
    // Price in tenths times rate in hundredths of a percent, divided by 100, gives thousandths of
    // a yuan, rounded. For example, 1990 × 1550 = 3084500, and adding 50 then dividing by 100
    // gives 30845.
    const long long commissionMills = (p.priceTenths * p.rateHundredths + 50) / 100;
    // The coupon is in yuan, so it is scaled to tenths: 1990 − 190 = 1800.
    const long long finalTenths = p.priceTenths - coupon.feeYuan * 10;
    // Ids alternate between text and number, rates between percent and hundredths of a percent.
    const bool numericId = p.auctionId % 2 == 0;
    // Ids with id % 5 of 0 or 1 send income_rate as raw hundredths ("1550"); the others send a
    // two-place percent.
    const bool hundredths = p.auctionId % 5 < 2;
    const std::string shop = p.nick.empty() ? "青禾小店" : p.nick + "的店";
    std::string out = "{\"item_id\":" + (numericId ? id : JsonString(id));
    out += ",\"item_basic_info\":{\"title\":" + JsonString(p.title) + ",\"short_title\":" +
           JsonString(ShortTitle(p.title)) + ",\"shop_title\":" + JsonString(shop) +
           ",\"user_type\":" + (p.tmall ? "1" : "0") + ",\"volume\":" + std::to_string(p.biz30day) +
           ",\"tk_total_sales\":" + JsonString(std::to_string(p.totalNum)) + PicturesJson(p, simplify, host) + "}";
    std::string path;
    if (coupon.has)
        path = "{\"promotion_title\":\"商品券\",\"promotion_fee\":" + JsonString(std::to_string(coupon.feeYuan)) +
               ",\"promotion_end_time\":" + coupon.end + "}";
    out += ",\"price_promotion_info\":{\"zk_final_price\":" + JsonString(Decimal(p.priceTenths, 1)) +
           ",\"reserve_price\":" + JsonString(Decimal(p.priceTenths * 2, 1)) + ",\"final_promotion_price\":" +
           JsonString(Decimal(finalTenths, 1));
    // The promotion path appears only with a coupon, in a plain or wrapped list depending on
    // simplify.
    if (coupon.has)
        out += simplify ? ",\"final_promotion_path_list\":[" + path + "]"
                        : ",\"final_promotion_path_list\":{\"final_promotion_path_map_data\":[" + path + "]}";
    out += "}";
    out += ",\"publish_info\":{\"click_url\":" + JsonString(ClickUrl(id, adzone));
    if (coupon.has) out += ",\"coupon_share_url\":" + JsonString(CouponShareUrl(id, adzone));
    // commission_rate is always the percent form, whatever income_rate uses. (commissionMills + 5)
    // / 10 rounds to hundredths of a yuan: 30845 becomes 3085.
    out += ",\"income_rate\":" +
           JsonString(hundredths ? std::to_string(p.rateHundredths) : Decimal(p.rateHundredths, 2)) +
           ",\"income_info\":{\"commission_rate\":" + JsonString(Decimal(p.rateHundredths, 2)) +
           ",\"commission_amount\":" + JsonString(Decimal((commissionMills + 5) / 10, 2)) + "}}";
    return out + "}";
}

// Unknown fields give 0. "match" never reaches here, since Answer skips sorting for it.
// tk_total_commi uses price × rate, which orders the same as the commission.
double SortKey(const Product& p, const std::string& field) {
    if (field == "total_sales") return static_cast<double>(p.biz30day);
    if (field == "tk_rate") return static_cast<double>(p.rateHundredths);
    if (field == "tk_total_sales") return static_cast<double>(p.totalNum);
    if (field == "tk_total_commi") return static_cast<double>(p.priceTenths * p.rateHundredths);
    if (field == "final_promotion_price") return static_cast<double>(p.priceTenths - CouponOf(p).feeYuan * 10);
    return 0;
}

// A link this stand-in handed out: one of the two forms above, with or without "https:" in front.
bool OwnPromotionLink(const std::string& link) {
    std::string rest = link.rfind("https:", 0) == 0 ? link.substr(6) : link;
    for (const char* prefix : {"//s.click.example/t?e=", "//uland.example/coupon?e="}) {
        const std::string p = prefix;
        if (rest.rfind(p, 0) != 0) continue;
        rest = rest.substr(p.size());
        const size_t amp = rest.find("&adzone=");
        if (amp == 0 || amp == std::string::npos) return false;
        const std::string id = rest.substr(0, amp), adzone = rest.substr(amp + 8);
        return !adzone.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
               adzone.find_first_not_of("0123456789") == std::string::npos;
    }
    return false;
}

// Ten letters and digits from the link, the same every time.
std::string TpwdCode(const std::string& link) {
    // 56 characters; sizeof counts the terminating NUL, hence the − 1 at each use.
    static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned long long h = 1469598103934665603ULL;
    // A multiply-xor hash with wrapping unsigned arithmetic, so the same link always gives the
    // same code.
    for (unsigned char c : link) h = (h ^ c) * 1099511628211ULL;
    std::string code;
    for (int i = 0; i < 10; ++i) {
        code += letters[h % (sizeof letters - 1)];
        // Dividing shrinks h, and the shift and the index mix new bits back in, so later
        // characters do not all collapse to the first letter.
        h = h / (sizeof letters - 1) + (h << 7) + static_cast<unsigned long long>(i);
    }
    return code;
}

std::string TpwdJson(const std::string& link, bool simplify) {
    const std::string code = TpwdCode(link);
    const std::string data = "{\"model\":" + JsonString("$" + code + "$") + ",\"password_simple\":" +
                             JsonString("￥" + code + "￥") + "}";
    // The simplified form drops the response wrapper object.
    if (simplify) return "{\"data\":" + data + ",\"request_id\":\"sample\"}";
    return "{\"tbk_tpwd_create_response\":{\"data\":" + data + ",\"request_id\":\"sample\"}}";
}

// One State is shared by all requests of a server; the mutex guards calls, banned and banEnds
// together.
struct State {
    std::mutex mutex;
    int calls = 0;
    std::chrono::steady_clock::time_point banEnds{};
    bool banned = false;
};

void Answer(const RouterOptions& opt, State& state, const httplib::Request& req, httplib::Response& res) {
    if (opt.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(opt.delayMs));
    const char* json = "application/json;charset=UTF-8";
    Params p;
    const size_t q = req.target.find('?');
    // The query is parsed first and the body second, so a parameter in both takes the body's
    // value.
    if (q != std::string::npos) ParseForm(req.target.substr(q + 1), p);
    ParseForm(req.body, p);
    auto reply = [&](const std::string& body) { res.set_content(body, json); };
    auto get = [&](const char* k) {
        auto it = p.find(k);
        return it == p.end() ? std::string() : it->second;
    };

    // The forced 500 comes before every check, so even an unsigned request gets it.
    if (opt.forcedError == 500) {
        res.status = 500;
        res.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>", "text/html");
        return;
    }
    for (const char* k : {"method", "app_key", "timestamp", "sign", "sign_method"})
        if (get(k).empty()) return reply(ErrorJson(40, "Missing required arguments", "", std::string(k)));
    if (get("app_key") != opt.appKey) return reply(ErrorJson(29, "Invalid app Key", "", ""));
    const long long sent = ChinaTime(get("timestamp"));
    const long long now = static_cast<long long>(std::time(nullptr));
    // Allows 600 seconds of clock difference either way; a malformed timestamp gives −1 and is
    // rejected here.
    if (sent < 0 || std::llabs(now - sent) > 600)
        return reply(ErrorJson(31, "Invalid timestamp", "", "timestamp " + get("timestamp")));
    // The signature covers every merged parameter except sign, including sign_method and any
    // unknown ones.
    const std::string expected = PlatformSign(p, opt.appSecret, get("sign_method"));
    if (expected.empty()) return reply(ErrorJson(41, "Invalid arguments:sign_method", "", ""));
    // Compared exactly against upper-case hex, so a lower-case signature fails.
    if (expected != get("sign"))
        return reply(ErrorJson(25, "Invalid signature", "isv.invalid-signature", ""));
    // The forced errors come after the real signature check, so a badly signed request still gets
    // the genuine error first.
    if (opt.forcedError == 25) return reply(ErrorJson(25, "Invalid signature", "isv.invalid-signature", ""));
    if (opt.forcedError == 11)
        return reply(ErrorJson(11, "Insufficient isv permissions", "isv.permission-api-package-empty",
                               "请开通对应的API权限"));
    const bool tpwd = get("method") == "taobao.tbk.tpwd.create";
    if (!tpwd && get("method") != "taobao.tbk.dg.material.optional.upgrade")
        return reply(ErrorJson(22, "Invalid method", "", get("method")));
    if (tpwd && get("url").empty())
        return reply(ErrorJson(40, "Missing required arguments:url", "isv.missing-parameter", ""));
    if (!tpwd && (get("adzone_id").empty() || !IsNumber(get("adzone_id"))))
        return reply(ErrorJson(40, "Missing required arguments:adzone_id", "isv.missing-parameter", ""));

    // One call count for both methods: the platform limits the app, not a method.
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto nowSteady = std::chrono::steady_clock::now();
        // Example with limitAfter 3 and banSeconds 2: calls 1 to 3 are served. The fourth starts
        // the ban, and every call then gets code 7 until 2 s pass and the count restarts at 0.
        // Rejected calls are not counted.
        if (state.banned && nowSteady >= state.banEnds) {
            state.banned = false;
            state.calls = 0;
        }
        if (!state.banned && opt.limitAfter >= 0 && state.calls >= opt.limitAfter) {
            state.banned = true;
            state.banEnds = nowSteady + std::chrono::seconds(opt.banSeconds);
        }
        if (state.banned) {
            // Truncated seconds plus one, so 1.4 s left is reported as 2.
            const auto left = std::chrono::duration_cast<std::chrono::seconds>(state.banEnds - nowSteady).count() + 1;
            return reply(ErrorJson(7, "App Call Limited", "accesscontrol.limited-by-app-access-count",
                                   "This ban will last for " + std::to_string(left) + " more seconds"));
        }
        ++state.calls;
    }

    // A 淘口令 call counts toward the limit even when its url is then refused.
    if (tpwd) {
        if (!OwnPromotionLink(get("url")))
            return reply(ErrorJson(15, "Remote service error", "20000", "口令跳转url不支持口令转换"));
        return reply(TpwdJson(get("url"), get("simplify") == "true"));
    }

    // atoi gives 0 for non-numbers, which the range check below rejects.
    const int page = get("page_no").empty() ? 1 : std::atoi(get("page_no").c_str());
    const int size = get("page_size").empty() ? 20 : std::atoi(get("page_size").c_str());
    if (page < 1 || size < 1 || size > 100)
        return reply(ErrorJson(41, "Invalid arguments:page_no or page_size", "isv.invalid-parameter", ""));
    const std::string sort = get("sort");
    // Splits at the last '_', so "tk_total_sales_des" gives field "tk_total_sales" and direction
    // "des".
    const size_t cut = sort.rfind('_');
    const std::string field = cut == std::string::npos ? "" : sort.substr(0, cut);
    const std::string dir = cut == std::string::npos ? "" : sort.substr(cut + 1);
    if (!sort.empty() && ((dir != "asc" && dir != "des") ||
                          (field != "match" && field != "total_sales" && field != "tk_rate" &&
                           field != "tk_total_sales" && field != "tk_total_commi" && field != "final_promotion_price")))
        return reply(ErrorJson(41, "Invalid arguments:sort", "isv.invalid-parameter", sort));
    // material_id is only checked, never used.
    if (!get("material_id").empty() && !IsNumber(get("material_id")))
        return reply(ErrorJson(41, "Invalid arguments:material_id", "isv.invalid-parameter", ""));
    const bool simplify = get("simplify") == "true";

    Query query;
    query.q = get("q");
    // Converts hundredths of a percent to percent: "1550" becomes "15.500000", since to_string
    // prints six decimals.
    auto rate = [](const std::string& hundredths) {
        return hundredths.empty() ? std::string() : std::to_string(std::atof(hundredths.c_str()) / 100);
    };
    query.startTkRate = rate(get("start_tk_rate"));
    query.endTkRate = rate(get("end_tk_rate"));
    query.startPrice = get("start_price");
    query.endPrice = get("end_price");
    query.b2c = get("is_tmall") == "true";
    query.freeShipment = get("need_free_shipment") == "true";
    std::vector<const Product*> found = Search(query);
    // Filtering happens after Search, so total_results counts only products with coupons.
    if (get("has_coupon") == "true")
        found.erase(std::remove_if(found.begin(), found.end(), [](const Product* x) { return !CouponOf(*x).has; }),
                    found.end());
    // A stable sort keeps Search's order among equal keys; with no sort or "match", that order is
    // kept whole.
    if (!field.empty() && field != "match")
        std::stable_sort(found.begin(), found.end(), [&](const Product* a, const Product* b) {
            return dir == "asc" ? SortKey(*a, field) < SortKey(*b, field) : SortKey(*a, field) > SortKey(*b, field);
        });

    std::string list;
    // Page 3 of size 20 covers items 40 to 59. A page past the end gives an empty list with the
    // total still reported.
    const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(size);
    for (size_t i = first; i < found.size() && i < first + static_cast<size_t>(size); ++i) {
        if (!list.empty()) list += ",";
        // Picture URLs use the request's Host header, so they point back to the address the client
        // used.
        list += ItemJson(*found[i], simplify, get("adzone_id"), req.get_header_value("Host"));
    }
    const std::string total = std::to_string(found.size());
    if (simplify)
        reply("{\"total_results\":" + total + ",\"result_list\":[" + list + "],\"request_id\":\"sample\"}");
    else
        reply("{\"tbk_dg_material_optional_upgrade_response\":{\"total_results\":" + total +
              ",\"result_list\":{\"map_data\":[" + list + "]},\"request_id\":\"sample\"}}");
}

} // namespace

// Both routes share one State through the shared_ptr captured in the handler copies, so GET and
// POST calls count against one limit. The options are copied in.
void ServeRouterRest(httplib::Server& server, const RouterOptions& options) {
    auto state = std::make_shared<State>();
    auto handler = [options, state](const httplib::Request& req, httplib::Response& res) {
        Answer(options, *state, req, res);
    };
    server.Post("/router/rest", handler);
    server.Get("/router/rest", handler);
}

} // namespace sample
