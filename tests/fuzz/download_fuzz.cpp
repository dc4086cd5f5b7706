// The downloader's answer handling without a socket: the header lines of HEAD and Range answers as libcurl
// hands them over, and the parts planned from the lengths an answer gives.
#include "fuzz/fuzz_support.h"
#include "net/downloader.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tk::fuzz::Check;
    if (size < 10) return 0;
    // Header: an 8-byte length and the wanted parts; then the header block.
    int64_t length = 0;
    std::memcpy(&length, data, sizeof length);
    const int wanted = static_cast<int8_t>(data[8]);
    const int64_t minSegment = static_cast<int64_t>(data[9]) << (data[9] & 31);
    const std::string_view raw(reinterpret_cast<const char*>(data + 10), size - 10);

    tk::DownloadAnswerHeaders headers;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        end = end == std::string_view::npos ? raw.size() : end + 1;
        tk::ReadDownloadHeaderLine(raw.substr(pos, end - pos), headers);
        Check(headers.contentRangeStart >= -1, "range start is -1 or an offset");
        pos = end;
    }

    // A length as an answer may announce it: only non-negative ones reach the plan besides "unknown" (-1).
    if (length < -1) length = -1;
    const auto parts = tk::PlanDownloadParts(length, headers.acceptRanges, wanted, minSegment);
    if (length == 0) {
        Check(parts.empty(), "no parts for an empty file");
    } else if (length < 0) {
        Check(parts.size() == 1 && parts[0].first == 0 && parts[0].last == -1, "one open part when unknown");
    } else {
        Check(!parts.empty() && parts.size() <= static_cast<size_t>(std::max(1, wanted)), "parts as many as wanted");
        int64_t next = 0;
        for (const auto& p : parts) {
            Check(p.first == next && p.last >= p.first, "parts follow each other without gaps");
            next = p.last + 1;
        }
        Check(next == length, "parts cover the file");
    }
    return 0;
}
