#pragma once
#include <map>
#include <string>

namespace sample {

// The open platform's signature as the platform computes it, written apart from the client's so that the two
// do not agree by construction: md5 (secret + text + secret), hmac (HMAC-MD5) or hmac-sha256, upper-case hex
// over name1value1… of every non-empty parameter but sign, names in byte order. Empty for an unknown method.
std::string PlatformSign(const std::map<std::string, std::string>& params, const std::string& secret,
                         const std::string& method);

} // namespace sample
