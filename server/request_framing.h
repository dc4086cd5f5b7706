#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

// Where one HTTP request ends in the bytes a connection has sent so far, read the way cpp-httplib reads
// them, so that a request reaches a worker only when all of it is here. Foreign bytes: nothing here may
// trust them.
namespace tk::gateway {

struct RequestFrame {
    enum class State {
        NeedMore,     // the head, or the body its Content-Length announces, has not all arrived
        Ready,        // length bytes make the request (the head alone when the body will be refused unread)
        HeadTooLarge, // no end of the head within maxHead bytes
    };
    State state = State::NeedMore;
    size_t length = 0;
    bool expectContinue = false; // NeedMore after a whole head that asks for "100 Continue"
};

// The head ends at its first line that is exactly CR LF; lines that do not end in CR LF are skipped, as the
// library skips them. A body is framed only by one Content-Length of digits no larger than maxBody; a head
// with Transfer-Encoding, several or odd lengths or a length above maxBody is Ready at once, for the worker
// to refuse without reading on.
RequestFrame FrameRequest(std::string_view bytes, size_t maxHead, size_t maxBody);

// The values of one header (name in any letter case) in a request's head, in the order they came, read as
// FrameRequest reads lines.
std::vector<std::string_view> HeaderValues(std::string_view request, std::string_view name);

} // namespace tk::gateway
