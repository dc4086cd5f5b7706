#pragma once
#include <string>

namespace tk {

// The Chinese text of an open platform error a marketer meets (call limits, IP whitelist, remote error, signature,
// session, and the sub-codes of an old item id and of a link that takes no password), the platform's own text
// kept after it in brackets. A sub-code we know wins over the code. An error we have no text for gives the
// platform's text alone. UTF-8 in, UTF-8 out.
std::string OpenApiErrorText(long long code, const std::string& subCode, const std::string& platformMessage);

} // namespace tk
