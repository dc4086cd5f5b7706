#pragma once
#include <httplib.h>

#include <string>

namespace sample {

// The open platform's /router/rest for the material search, answered from the catalogue, and for the 淘口令 of
// the promotion links it hands out.
struct RouterOptions {
    std::string appKey = "10000001";
    std::string appSecret = "sample-secret-0001";
    int limitAfter = -1;  // >= 0: from call N+1 on, code 7 for banSeconds, then calls are served again
    int banSeconds = 2;
    int delayMs = 0;      // each answer waits this long
    int forcedError = 0;  // 25, 11: that error answer on every call; 500: an HTTP 500 page
};

void ServeRouterRest(httplib::Server& server, const RouterOptions& options);

} // namespace sample
