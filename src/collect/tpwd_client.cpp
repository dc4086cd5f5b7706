/*
 * Turns a taobao.tbk.tpwd.create exchange for one promotion link into a 淘口令 in both forms, or a
 * user-facing failure text. RequestTpwd signs and sends the call through CallOpenApi.
 * TpwdFromAnswer then reads the HTTP answer with ParseTpwdAnswer and checks the codes it gives.
 * MakeTpwd wraps RequestTpwd and repeats it once when WaitOutBan reports that a ban was waited
 * out.
 */
#include "collect/tpwd_client.h"

#include "app/client_log.h"
#include "collect/open_api_errors.h"

#include <QJsonObject>

namespace tk {

TpwdAnswer ParseTpwdAnswer(std::string_view body) {
    TpwdAnswer answer;
    // An oversized body is not parsed at all: the answer stays unreadable with no error, which
    // TpwdFromAnswer reports as kTpwdUnreadable.
    if (body.size() > kMaxTpwdAnswerBytes) return answer;
    const OpenApiReply reply = ReadOpenApiReply(body, "tbk_tpwd_create_response", "data");
    answer.readable = reply.readable;
    answer.error = reply.error;
    if (!reply.readable || reply.error) return answer;
    const QJsonObject& response = reply.response;
    const QJsonObject data = response.value("data").toObject();
    answer.model = data.value("model").toString().toStdString();
    answer.passwordSimple = data.value("password_simple").toString().toStdString();
    return answer;
}

namespace {
// A code goes into a one-line post as it is: no line breaks, no control bytes, no markup, a sane length.
bool UsableCode(const std::string& code) {
    if (code.size() > kMaxTpwdBytes) return false;
    for (unsigned char c : code)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    return true;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}
} // namespace

TpwdResult TpwdFromAnswer(const OpenApiHttpAnswer& http) {
    TpwdResult result;
    // Only an exchange with neither a status nor a body counts as no answer. Anything else goes on
    // to be parsed.
    if (http.status == 0 && http.body.empty()) {
        result.noAnswer = true;
        result.failure = kTpwdNoAnswer;
        return result;
    }
    const TpwdAnswer answer = ParseTpwdAnswer(http.body);
    if (answer.error) {
        const OpenApiError& e = *answer.error;
        // The platform's sub message is the more specific text, so it is shown when present;
        // otherwise the general msg is used.
        const std::string platform = e.subMsg.empty() ? e.msg : e.subMsg;
        result.error = e;
        result.failure = OpenApiErrorText(e.code, e.subCode, platform);
        // OpenApiErrorText may know no text for this code. The user then still gets the prefix
        // followed by the numeric code.
        if (result.failure.empty()) result.failure = kOpenApiErrorPrefix + std::to_string(e.code);
        qCInfo(lcCollect).noquote() << "tpwd error" << e.code << QString::fromStdString(e.subCode);
        return result;
    }
    if (!answer.readable) {
        result.failure = kTpwdUnreadable;
        return result;
    }
    result.model = Trimmed(answer.model);
    result.simple = Trimmed(answer.passwordSimple);
    // One form missing: the other serves both kinds of phone rather than none.
    if (result.model.empty()) result.model = result.simple;
    if (result.simple.empty()) result.simple = result.model;
    // The form-swapping above means both forms are empty only when the platform gave neither form.
    // Otherwise both forms, which may differ, must pass UsableCode.
    if (result.simple.empty()) result.failure = kTpwdEmpty;
    else if (!UsableCode(result.simple) || !UsableCode(result.model)) result.failure = kTpwdMalformed;
    // A failed result never carries a code alongside its failure, so callers can rely on ok()
    // alone.
    if (!result.ok()) result.model.clear(), result.simple.clear();
    return result;
}

TpwdResult RequestTpwd(const OpenApiConfig& config, const std::string& link, const OpenApiPost& post,
                       std::chrono::system_clock::time_point when) {
    // An empty post function falls back to PostOpenApi, so callers may pass a default-constructed
    // one.
    return TpwdFromAnswer(CallOpenApi(config, kTpwdMethod, {{"url", link}}, post ? post : PostOpenApi, when));
}

TpwdResult MakeTpwd(const OpenApiConfig& config, const std::string& link, const BanWait& wait,
                    const OpenApiPost& post) {
    TpwdResult result = RequestTpwd(config, link, post);
    // The repeat happens only for an error answer that WaitOutBan actually waited out. The second
    // result is returned whatever it holds, with no further wait.
    if (result.error && WaitOutBan(*result.error, wait) == BanWaited::Waited) result = RequestTpwd(config, link, post);
    return result;
}

} // namespace tk
