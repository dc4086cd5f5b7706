#include "request_framing.h"

#include <cstdint>
#include <optional>

namespace tk::gateway {
namespace {

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool spaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Walks a head's header lines as the library reads them: the request line is passed over, a line that does not
// end in CR LF is skipped, and the first line that is CR LF alone ends the head. Each "name: value" line with
// a value reaches visit(name, value), the value without the blanks around it. Returns where the head ends, or
// nothing when no such end comes within the bytes, or within maxHead of them.
template <typename Visit>
std::optional<size_t> walkHeaders(std::string_view bytes, size_t maxHead, Visit&& visit) {
    size_t pos = 0;
    bool requestLine = true;
    while (true) {
        const size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos || nl + 1 > maxHead) return std::nullopt;
        std::string_view line = bytes.substr(pos, nl + 1 - pos);
        pos = nl + 1;
        if (requestLine) {
            requestLine = false;
            continue;
        }
        if (line.size() < 2 || line[line.size() - 2] != '\r') continue;
        if (line.size() == 2) return pos;
        std::string_view text = line.substr(0, line.size() - 2);
        while (!text.empty() && spaceOrTab(text.back())) text.remove_suffix(1);
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = text.substr(colon + 1);
        while (!value.empty() && spaceOrTab(value.front())) value.remove_prefix(1);
        if (value.empty()) continue; // the library keeps no header without a value
        visit(text.substr(0, colon), value);
    }
}

} // namespace

std::vector<std::string_view> HeaderValues(std::string_view request, std::string_view name) {
    std::vector<std::string_view> values;
    walkHeaders(request, std::string_view::npos, [&](std::string_view header, std::string_view value) {
        if (sameWord(header, name)) values.push_back(value);
    });
    return values;
}

RequestFrame FrameRequest(std::string_view bytes, size_t maxHead, size_t maxBody) {
    RequestFrame frame;
    int lengths = 0;
    bool oddLength = false, transfer = false, expectContinue = false;
    uint64_t length = 0;
    const std::optional<size_t> end =
        walkHeaders(bytes, maxHead, [&](std::string_view name, std::string_view value) {
            if (sameWord(name, "content-length")) {
                ++lengths;
                if (value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
                    oddLength = true;
                } else {
                    length = 0;
                    for (char c : value) length = length * 10 + static_cast<uint64_t>(c - '0');
                }
            } else if (sameWord(name, "transfer-encoding")) {
                transfer = true;
            } else if (sameWord(name, "expect") && sameWord(value, "100-continue")) {
                expectContinue = true;
            }
        });
    if (!end) {
        if (bytes.size() >= maxHead) frame.state = RequestFrame::State::HeadTooLarge;
        return frame;
    }
    const size_t head = *end;
    frame.state = RequestFrame::State::Ready;
    if (transfer || oddLength || lengths > 1 || length > maxBody) {
        frame.length = head;
        return frame;
    }
    if (bytes.size() - head < length) {
        frame.state = RequestFrame::State::NeedMore;
        frame.expectContinue = expectContinue;
        return frame;
    }
    frame.length = head + static_cast<size_t>(length);
    return frame;
}

} // namespace tk::gateway
