#include "request_framing.h"

#include <cstdint>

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

} // namespace

std::vector<std::string_view> HeaderValues(std::string_view request, std::string_view name) {
    std::vector<std::string_view> values;
    size_t pos = request.find('\n');
    while (pos != std::string_view::npos) {
        const size_t nl = request.find('\n', pos + 1);
        if (nl == std::string_view::npos) break;
        std::string_view line = request.substr(pos + 1, nl - pos);
        pos = nl;
        if (line.size() < 2 || line[line.size() - 2] != '\r') continue;
        if (line.size() == 2) break;
        std::string_view text = line.substr(0, line.size() - 2);
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos || !sameWord(text.substr(0, colon), name)) continue;
        std::string_view value = text.substr(colon + 1);
        while (!value.empty() && spaceOrTab(value.front())) value.remove_prefix(1);
        while (!value.empty() && spaceOrTab(value.back())) value.remove_suffix(1);
        if (!value.empty()) values.push_back(value);
    }
    return values;
}

RequestFrame FrameRequest(std::string_view bytes, size_t maxHead, size_t maxBody) {
    RequestFrame frame;
    size_t pos = 0;
    bool requestLine = true;
    int lengths = 0;
    bool oddLength = false, transfer = false, expectContinue = false;
    uint64_t length = 0;
    while (true) {
        size_t nl = bytes.find('\n', pos);
        if (nl == std::string_view::npos || nl + 1 > maxHead) {
            if (bytes.size() >= maxHead) frame.state = RequestFrame::State::HeadTooLarge;
            return frame;
        }
        std::string_view line = bytes.substr(pos, nl + 1 - pos);
        pos = nl + 1;
        if (requestLine) {
            requestLine = false;
            continue;
        }
        if (line.size() < 2 || line[line.size() - 2] != '\r') continue;
        if (line.size() == 2) break;
        std::string_view text = line.substr(0, line.size() - 2);
        while (!text.empty() && spaceOrTab(text.back())) text.remove_suffix(1);
        size_t colon = text.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = text.substr(0, colon);
        std::string_view value = text.substr(colon + 1);
        while (!value.empty() && spaceOrTab(value.front())) value.remove_prefix(1);
        if (value.empty()) continue; // the library keeps no header without a value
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
    }
    const size_t head = pos;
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
