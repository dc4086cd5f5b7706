#pragma once
// The fetch of a product picture: a plain GET that follows a few redirects, keeps at most kMaxPictureBytes and
// gives up a server that stalls. A picture server is no peer of ours: whatever it sends is checked again by
// the decoder, and this fetch only bounds what it costs.
#include "net/curl_engine.h"

#include <atomic>
#include <string>

namespace tk::net {

// The largest picture body kept; past it the exchange is given up.
inline constexpr size_t kMaxPictureBytes = 8 * 1024 * 1024;

// http and https only, redirects too; no cookies, no proxy from the environment.
inline constexpr CurlProfile kPictureProfile{"picture", "http,https", "http,https", false, true, false};

struct PictureFetchLimits {
    size_t maxBytes = kMaxPictureBytes;
    long stallSeconds = 15;   // no byte for this long ends the exchange
    long totalSeconds = 60;   // nor may the whole take longer
    long connectSeconds = 10;
    long maxRedirects = 5;
};

struct PictureFetchResult {
    std::string bytes;   // the body of a 200 answer
    std::string failure; // why there is none (for the log); empty on success
    bool ok() const { return failure.empty(); }
};

// Blocking; any thread. *abandon set ends the exchange at curl's next progress call.
PictureFetchResult FetchPicture(const std::string& url, const PictureFetchLimits& limits = {},
                                const std::atomic<bool>* abandon = nullptr);

} // namespace tk::net
