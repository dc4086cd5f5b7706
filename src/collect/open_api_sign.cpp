/*
 * Builds the signature of an open-platform call. SignText joins the parameters in map order,
 * SignParams digests that text with the secret by the chosen method and renders the digest as
 * upper-case hex, and the name functions convert methods to and from their sign_method strings.
 */
#include "collect/open_api_sign.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace tk {

const char* SignMethodName(SignMethod method) {
    switch (method) {
    case SignMethod::Md5: return "md5";
    case SignMethod::Hmac: return "hmac";
    case SignMethod::HmacSha256: return "hmac-sha256";
    }
    // A value outside the three enumerators falls through to this default name.
    return "hmac-sha256";
}

std::optional<SignMethod> ParseSignMethod(std::string_view name) {
    if (name == "md5") return SignMethod::Md5;
    if (name == "hmac") return SignMethod::Hmac;
    if (name == "hmac-sha256") return SignMethod::HmacSha256;
    return std::nullopt;
}

std::string SignText(const OpenApiParams& params) {
    std::string text;
    for (const auto& [name, value] : params) {
        // e.g. {a:"1", b:"", c:"3", sign:"x"} gives "a1c3".
        if (name == "sign" || value.empty()) continue;
        text += name;
        text += value;
    }
    return text;
}

namespace {
std::string UpperHex(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xAB becomes "AB".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
} // namespace

std::string SignParams(const OpenApiParams& params, std::string_view secret, SignMethod method) {
    const std::string text = SignText(params);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (method == SignMethod::Md5) {
        // The secret goes both before and after the text, so secret "s" and text "a1" digest
        // "sa1s"; on a digest failure either branch returns an empty string.
        const std::string wrapped = std::string(secret) + text + std::string(secret);
        if (!EVP_Digest(wrapped.data(), wrapped.size(), digest, &length, EVP_md5(), nullptr)) return {};
    } else {
        const EVP_MD* md = method == SignMethod::Hmac ? EVP_md5() : EVP_sha256();
        if (!HMAC(md, secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
                  text.size(), digest, &length))
            return {};
    }
    return UpperHex(digest, length);
}

} // namespace tk
