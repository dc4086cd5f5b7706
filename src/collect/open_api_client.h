#pragma once
#include "collect/collection.h"
#include "collect/open_api_sign.h"

#include <QJsonObject>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tk {

inline constexpr const char* kMaterialMethod = "taobao.tbk.dg.material.optional.upgrade";
inline constexpr int kOpenApiPageSize = 50;

// What the open platform source needs to call the method. Texts UTF-8.
struct OpenApiConfig {
    std::string url;        // the gateway's /router/rest
    std::string appKey;
    std::string appSecret;
    std::string adzoneId;   // digits: the last segment of the marketer's PID
    SignMethod signMethod = SignMethod::HmacSha256;
    std::string sort;       // the method's sort value; empty: the platform's own order
    bool simplify = true;
};

// The sort choices offered for this source: the label shown and the value sent.
struct OpenApiSortChoice {
    const char* label; // UTF-8
    const char* value;
};
inline constexpr std::array<OpenApiSortChoice, 4> kOpenApiSorts = {{
    {"综合", ""},
    {"销量从高到低", "total_sales_des"},
    {"佣金比例从高到低", "tk_rate_des"},
    {"价格从低到高", "final_promotion_price_asc"},
}};
// A sort the method accepts: empty, or _asc/_des of total_sales, tk_rate, tk_total_sales, tk_total_commi,
// final_promotion_price, match.
bool ValidOpenApiSort(std::string_view sort);
// The label of a sort value ("综合" for an unknown one).
const char* OpenApiSortLabel(std::string_view sort);

// The ad zone id from a PID "mm_1_2_3" (gives "3") or from the id itself; nothing when the text is neither.
std::optional<std::string> AdzoneFromPid(std::string_view text);

// "yyyy-MM-dd HH:mm:ss" in GMT+8, whatever zone the machine is in.
std::string OpenApiTimestamp(std::chrono::system_clock::time_point when);

// The method's own parameters for one page: the conditions (GBK box texts) mapped, page_size 50.
OpenApiParams MaterialParams(const OpenApiConfig& config, const SearchConditions& conditions, int page,
                             int pageSize = kOpenApiPageSize);
// The common parameters (method, app_key, timestamp, v, format, sign_method, simplify) and the sign over
// them together with the method's own.
OpenApiParams CommonParams(const OpenApiConfig& config, const OpenApiParams& methodParams,
                           std::chrono::system_clock::time_point when, const char* method = kMaterialMethod);

// name=value&… with UTF-8 bytes percent-encoded.
std::string FormEncode(const OpenApiParams& params);

struct OpenApiError {
    long long code = 0;
    std::string msg, subCode, subMsg; // UTF-8, as they came, each cut to kMaxServerMessageBytes
};

// One product of the answer, the members the list needs, UTF-8 texts as they came (numbers as text).
struct OpenApiItem {
    std::string itemId, title, shortTitle, shopTitle, userType, volume, tkTotalSales, pictUrl;
    std::vector<std::string> smallImages; // item_basic_info.small_images
    std::string whiteImage;               // item_basic_info.white_image
    std::string zkFinalPrice, reservePrice, finalPromotionPrice;
    std::string clickUrl, couponShareUrl, incomeRate, commissionRate, commissionAmount;
    bool hasCoupon = false; // a 商品券 entry in final_promotion_path_list
    std::string couponFee, couponEnd;
};

struct OpenApiAnswer {
    bool readable = false; // a JSON answer of the method or an error answer
    std::optional<OpenApiError> error;
    long long totalResults = 0;
    std::vector<OpenApiItem> items;
};

// What every method's answer shares: the platform's error, or the method's response, found under the method's
// response name or, in the simplified form, as the answer itself (told by a member only the response has).
// Not readable when the body is neither.
struct OpenApiReply {
    bool readable = false;
    std::optional<OpenApiError> error;
    QJsonObject response;
};
OpenApiReply ReadOpenApiReply(std::string_view body, const char* responseName, const char* simplifiedMember);

// Reads an answer in either simplify form; item ids may come as numbers.
OpenApiAnswer ParseMaterialAnswer(std::string_view body);

// An income rate in percent: a value above 100 is in hundredths of a percent ("1550" gives "15.5").
std::string IncomeRatePercent(std::string_view rate);
// A promotion time as it came, or as a date when it is a millisecond stamp (read in GMT+8).
std::string PromotionTime(std::string_view time);

// The list column with this header (UTF-8), -1 when the list has none.
int CouponColumn(std::string_view header);

// The list row of one product, GBK cells (cell 0 left to the run).
ProductRecord ProductFromItem(const OpenApiItem& item);

// "开放平台返回错误：", the error in Chinese where it is one a marketer meets, then msg and sub_msg, with a pointer
// to the settings where the key or the PID is at fault (unless the user is in them already). GBK.
std::string OpenApiErrorText(const OpenApiError& error, bool pointToSettings = true);
// A bad signature, app key or missing permission: the settings are at fault, not the platform.
bool PointsToSettings(const OpenApiError& error);
// The progress line's word while a ban is waited out (UTF-8).
std::string OpenApiBanNotice(int secondsLeft);
// Code 7's ban in seconds, from "This ban will last for N more seconds"; nothing when not said.
std::optional<int> BanSeconds(const OpenApiError& error);

// One HTTP exchange with the gateway.
struct OpenApiHttpAnswer {
    int status = 0; // 0: no answer at all
    std::string body;
};
// POSTs the form to url (query included); cookies of the web search are neither sent nor taken.
using OpenApiPost = std::function<OpenApiHttpAnswer(const std::string& url, const std::string& form)>;
OpenApiHttpAnswer PostOpenApi(const std::string& url, const std::string& form);
// One signed call of a method: the common parameters in the query, the method's own in the form.
OpenApiHttpAnswer CallOpenApi(const OpenApiConfig& config, const char* method, const OpenApiParams& own,
                              const OpenApiPost& post, std::chrono::system_clock::time_point when);

// A ban of code 7 short enough to wait for (at most kMostBanWaited seconds), waited second by second: tick
// hears the seconds left before each one, stop is asked before each one.
inline constexpr int kMostBanWaited = 60;
struct BanWait {
    std::function<bool()> stop;
    std::function<void(int secondsLeft)> tick;
    std::function<void(int ms)> pause;
};
enum class BanWaited { NotABan, Waited, Stopped };
BanWaited WaitOutBan(const OpenApiError& error, const BanWait& wait);

// The open platform as a source of the collection run.
class OpenApiSource : public SearchSource {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    OpenApiSource(OpenApiConfig config, SearchConditions conditions, OpenApiPost post = PostOpenApi,
                  Clock clock = {});
    PageOutcome readPage(int page, PageContext& context) override;

    // One exchange for one page: the signed request sent, the answer read.
    OpenApiAnswer call(int page, int pageSize);

private:
    OpenApiConfig m_config;
    SearchConditions m_conditions;
    OpenApiPost m_post;
    Clock m_clock;
    bool m_waitedBan = false;
    bool m_toldSalesFilter = false;
};

// "测试连接": one page of one result. Empty on success, else the platform's message as it came (GBK).
struct OpenApiTestOutcome {
    bool ok = false;
    std::string text; // GBK, for the message box
};
OpenApiTestOutcome TestOpenApiConnection(const OpenApiConfig& config, const OpenApiPost& post = PostOpenApi);

// Texts of this source (UTF-8).
inline constexpr const char* kOpenApiErrorPrefix = "开放平台返回错误：";
inline constexpr const char* kOpenApiSettingsHint = "（请在“更多”菜单的“开放平台设置”中检查 App Key、App Secret 和 PID）";
inline constexpr const char* kOpenApiSalesFilterNotice = "月销量由本机按开放平台的销量筛选";
inline constexpr const char* kOpenApiNoAnswer = "开放平台没有可读的回答";

} // namespace tk
