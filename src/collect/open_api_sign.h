#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tk {

// The open platform's signing methods: MD5 around the secret, HMAC-MD5 and HMAC-SHA256 keyed with it.
enum class SignMethod { Md5, Hmac, HmacSha256 };

// "md5", "hmac", "hmac-sha256" — the sign_method value.
const char* SignMethodName(SignMethod method);
std::optional<SignMethod> ParseSignMethod(std::string_view name);

// Parameters of one call by name, UTF-8 values; std::map keeps them in byte order, as the signature wants.
using OpenApiParams = std::map<std::string, std::string>;

// The signed text: name1value1name2value2… over every parameter but "sign" and those with an empty value.
std::string SignText(const OpenApiParams& params);

// The signature of the parameters in upper-case hex.
std::string SignParams(const OpenApiParams& params, std::string_view secret, SignMethod method);

} // namespace tk
