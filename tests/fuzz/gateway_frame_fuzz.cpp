// The gateway's request framing: where one request ends in the bytes a connection has sent so far; and the
// forwarded client a trusted proxy names in the head.
#include "fuzz/fuzz_support.h"

#include "client_address.h"
#include "request_framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tk::gateway::FrameRequest;
    using tk::gateway::RequestFrame;
    using tk::fuzz::Check;
    if (size < 1) return 0;
    // First byte: the limits, small enough for the fuzzer to reach them.
    const size_t maxHead = 64 + (data[0] & 0x0F) * 64;
    const size_t maxBody = (data[0] >> 4) * 256;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const RequestFrame frame = FrameRequest(bytes, maxHead, maxBody);
    if (frame.state == RequestFrame::State::Ready) {
        Check(frame.length > 0 && frame.length <= bytes.size(), "a ready request lies within the bytes");
        // The same request, alone, frames the same way: what follows it belongs to the next one.
        const RequestFrame alone = FrameRequest(bytes.substr(0, frame.length), maxHead, maxBody);
        Check(alone.state == RequestFrame::State::Ready && alone.length == frame.length,
              "a request framed alone keeps its length");
    }
    if (frame.state == RequestFrame::State::NeedMore)
        // The head ends at the first line that is CR LF alone (lines ending in a bare LF are skipped).
        Check(!frame.expectContinue || bytes.find("\n\r\n") != std::string_view::npos,
              "100 Continue only after a whole head");
    // The X-Forwarded-For values lie within the head; the address taken from them is one the gateway
    // writes the same way again, never the proxy's own unless it was named.
    static const tk::gateway::TrustedProxies proxies = [] {
        tk::gateway::TrustedProxies p;
        std::string error;
        p.add("127.0.0.2", error);
        return p;
    }();
    std::vector<std::string> forwarded;
    for (std::string_view v : tk::gateway::HeaderValues(bytes, "X-Forwarded-For")) {
        Check(v.data() >= bytes.data() && v.data() + v.size() <= bytes.data() + bytes.size(), "a value in the head");
        forwarded.emplace_back(v);
    }
    std::string why;
    const auto client = proxies.clientAddress("127.0.0.2", forwarded, why);
    Check(client.has_value() == why.empty(), "a refusal says why");
    if (client) Check(tk::gateway::NormalAddress(*client) == *client, "the client's address in its one form");
    return 0;
}
