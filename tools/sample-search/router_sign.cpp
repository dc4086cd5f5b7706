/*
 * Computes the request signature. It joins the name and value of every non-empty parameter except
 * sign, in the map's key order. That text is digested as MD5 wrapped in the secret, or as HMAC-MD5
 * or HMAC-SHA256 keyed by the secret. The result is returned as upper-case hex, or empty for any
 * other method.
 */
#include "router_sign.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

namespace sample {

std::string PlatformSign(const std::map<std::string, std::string>& params, const std::string& secret,
                         const std::string& method) {
    std::string text;
    for (const auto& [k, v] : params)
        if (k != "sign" && !v.empty()) text += k + v;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (method == "md5") {
        const std::string all = secret + text + secret;
        EVP_Digest(all.data(), all.size(), md, &n, EVP_md5(), nullptr);
    } else if (method == "hmac" || method == "hmac-sha256") {
        HMAC(method == "hmac" ? EVP_md5() : EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), md, &n);
    } else {
        return {};
    }
    // Two hex digits per byte: 16 bytes give 32 characters for the MD5 methods, and 32 bytes give
    // 64 for SHA-256.
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", md[i]);
        hex += two;
    }
    return hex;
}

} // namespace sample
