#pragma once
// 淘口令 through the open platform: taobao.tbk.tpwd.create for one promotion link.
#include "collect/open_api_client.h"
#include "collect/post_template.h"

#include <optional>
#include <string>
#include <string_view>

namespace tk {

inline constexpr const char* kTpwdMethod = "taobao.tbk.tpwd.create";

// The method's answer as it came, in either simplify form, or an error answer. Texts UTF-8.
// The platform's answer is a few hundred bytes; one far longer is not read.
inline constexpr size_t kMaxTpwdAnswerBytes = 64 * 1024;
struct TpwdAnswer {
    bool readable = false; // the method's answer or an error answer
    std::optional<OpenApiError> error;
    std::string model, passwordSimple;
};
TpwdAnswer ParseTpwdAnswer(std::string_view body);

// The longest 淘口令 taken: the platform's are a few dozen bytes; anything far longer is not one.
inline constexpr size_t kMaxTpwdBytes = 512;

// One link's 淘口令 in both forms, or why there is none (UTF-8, for the user).
struct TpwdResult {
    std::string model, simple;
    std::string failure;
    bool noAnswer = false;                   // the platform did not answer at all
    std::optional<OpenApiError> error;       // the platform's error answer
    bool ok() const { return failure.empty(); }
    const std::string& code(TpwdForm form) const { return form == TpwdForm::Model ? model : simple; }
};
// What an answer gives: a failure for an error, an unreadable answer, a missing or malformed code.
TpwdResult TpwdFromAnswer(const OpenApiHttpAnswer& http);

// The signed exchange for one link; no wait of its own.
TpwdResult RequestTpwd(const OpenApiConfig& config, const std::string& link, const OpenApiPost& post = PostOpenApi,
                       std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// The same, a short ban waited out once as the collection does (taoke-cli tpwd).
TpwdResult MakeTpwd(const OpenApiConfig& config, const std::string& link, const BanWait& wait,
                    const OpenApiPost& post = PostOpenApi);

inline constexpr const char* kTpwdNoAnswer = "开放平台没有回答";
inline constexpr const char* kTpwdUnreadable = "开放平台的回答无法识别";
inline constexpr const char* kTpwdEmpty = "开放平台没有给出淘口令";
inline constexpr const char* kTpwdMalformed = "开放平台给出的淘口令无法使用";

} // namespace tk
