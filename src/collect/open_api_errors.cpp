/*
 * Turns an open platform error into Chinese text. The sub-code is looked up in one small table of
 * known keys, then the code in another, each by a linear search. A match is followed by the
 * platform's own message in full-width brackets, and no match gives that message alone.
 */
#include "collect/open_api_errors.h"

#include <iterator>

namespace tk {

namespace {

struct Known {
    const char* key;
    const char* text;
};

// Sub-codes come as text, some as numbers ("-4003"), most as "isv.…" names.
constexpr Known kSubCodes[] = {
    {"-4003", "请使用新版商品ID"},
    {"20000", "该链接不支持生成淘口令"},
};

constexpr Known kCodes[] = {
    {"7", "调用次数超过开放平台的限制，请稍后再试"},
    {"8", "调用频率超过开放平台的限制，请放慢后再试"},
    {"11", "本机的IP不在应用的IP白名单中，请在开放平台的应用设置里加入本机IP"},
    {"15", "开放平台的服务出错，请稍后再试"},
    {"25", "签名无效，请检查 App Key 和 App Secret 是否填对"},
    {"27", "授权已失效，请重新授权"},
    {"28", "缺少 App Key，请填写 App Key"},
    {"29", "App Key 无效，请检查 App Key 是否填对"},
};

const char* Find(const Known* begin, const Known* end, const std::string& key) {
    for (const Known* k = begin; k != end; ++k)
        if (key == k->key) return k->text;
    return nullptr;
}

} // namespace

std::string OpenApiErrorText(long long code, const std::string& subCode, const std::string& platformMessage) {
    const char* text = Find(std::begin(kSubCodes), std::end(kSubCodes), subCode);
    // The code is compared as decimal text, so code 25 becomes "25" and matches that key.
    if (!text) text = Find(std::begin(kCodes), std::end(kCodes), std::to_string(code));
    if (!text) return platformMessage;
    std::string out = text;
    // An empty platform message adds no empty brackets.
    if (!platformMessage.empty()) out += "（" + platformMessage + "）";
    return out;
}

} // namespace tk
