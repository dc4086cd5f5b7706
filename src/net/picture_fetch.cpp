/*
 * Fetches one picture with a single blocking curl transfer and returns either its bytes or a
 * one-line reason for the log. The limits bound size, redirects, connect time, stalls and total
 * time, and the optional flag lets another thread end the transfer at curl's next progress call.
 * Failures are sorted in a fixed order, and the first that matches gives the reason.
 */
#include "net/picture_fetch.h"

#include "net/http_fetch.h"
#include "net/net_log.h"
#include "text/gbk_text.h"

namespace tk::net {

PictureFetchResult FetchPicture(const std::string& url, const PictureFetchLimits& limits,
                                const std::atomic<bool>* abandon) {
    PictureFetchResult result;
    // Only absolute http(s) addresses reach curl; anything else fails before a handle is made.
    if (url.empty() || url.size() > kMaxUrlLength ||
        !(StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://"))) {
        result.failure = "not an http(s) address";
        return result;
    }
    EasyHandle curl(NewEasy(kPictureProfile));
    if (!curl) {
        result.failure = "no transfer handle";
        return result;
    }
    CURL* h = curl.get();
    BoundedBody bounded{&result.bytes, limits.maxBytes};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBounded);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &bounded);
    // This lets curl refuse at once when the server announces a larger length; the bounded writer
    // also covers bodies sent without one.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with the line above, a transfer that moves less than one byte per second for
    // stallSeconds is ended.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.totalSeconds);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbandonWhenFlagged);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, abandon);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The bound is checked first, so a body cut short by the writer is reported as too large
    // whatever code curl gave. For example, 9 MiB against the default 8 MiB gives "larger than
    // 8388608 bytes".
    if (bounded.exceeded || code == CURLE_FILESIZE_EXCEEDED)
        result.failure = "larger than " + std::to_string(limits.maxBytes) + " bytes";
    else if (code == CURLE_TOO_MANY_REDIRECTS)
        result.failure = "more than " + std::to_string(limits.maxRedirects) + " redirects";
    else if (code == CURLE_OPERATION_TIMEDOUT)
        result.failure = "the server stalled";
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        result.failure = "given up";
    else if (code != CURLE_OK)
        result.failure = curl_easy_strerror(code);
    else if (status != 200)
        result.failure = "HTTP status " + std::to_string(status);
    else if (result.bytes.empty())
        result.failure = "an empty body";
    // A failed fetch returns no partial bytes and releases their memory.
    if (!result.ok()) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
    }
    return result;
}

} // namespace tk::net
