// The open platform's answer reader (material search answer or error answer to list rows and a message),
// with the helpers that reshape its values: rates, promotion times, the error text.
#include "fuzz/fuzz_support.h"
#include "collect/open_api_client.h"
#include "text/gbk_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    tk::OpenApiAnswer answer = tk::ParseMaterialAnswer(body);
    if (!answer.readable) tk::fuzz::Check(answer.items.empty(), "no items from an unreadable answer");
    if (answer.error) {
        tk::OpenApiErrorText(*answer.error);
        tk::PointsToSettings(*answer.error);
        tk::BanSeconds(*answer.error);
    }
    for (const tk::OpenApiItem& item : answer.items) {
        tk::ProductRecord row = tk::ProductFromItem(item);
        tk::fuzz::Check(row[tk::ColNumber].empty(), "row number left to the run");
        tk::IncomeRatePercent(item.incomeRate);
        tk::PromotionTime(item.couponEnd);
    }
    // The same helpers on raw bytes: values come as any text the platform chooses, a ban message of any
    // length included (the parser cuts what it keeps; the ban reader must hold on its own).
    tk::BanSeconds(tk::OpenApiError{7, std::string(body), std::string(body), std::string(body)});
    tk::fuzz::Check(tk::CutUtf8(body).size() <= tk::kMaxServerMessageBytes, "a cut message fits its bound");
    tk::IncomeRatePercent(body);
    tk::PromotionTime(body);
    tk::CouponColumn(body);
    return 0;
}
