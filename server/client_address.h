#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whose request it is. Behind a reverse proxy every connection comes from the proxy; only a proxy the maker
// names is believed about the address it forwards for.
namespace tk::gateway {

// An IPv4 or IPv6 address in its one text form (IPv4-mapped IPv6 as IPv4); nothing when it is none.
std::optional<std::string> NormalAddress(std::string_view text);

// One X-Forwarded-For entry as proxies write it: "ip", "ip:port", "[v6]" or "[v6]:port" (blanks around it
// allowed), in its one text form; nothing for anything else ("unknown", a name, an empty entry).
std::optional<std::string> ForwardedAddress(std::string_view entry);

class TrustedProxies {
public:
    // Each entry an address or a network "ADDR/PREFIX". False (and a reason in error) for one that is neither.
    bool add(const std::string& spec, std::string& error);
    bool empty() const { return m_nets.empty(); }
    bool contains(const std::string& address) const;

    // The peer itself, unless it is a trusted proxy: then the rightmost X-Forwarded-For entry that is not a
    // trusted proxy (the one the last trusted proxy appended), or the leftmost when all of them are. Nothing
    // (and why in refusal) when a trusted proxy sent no entry, or the entry to take is no address: never the
    // proxy's own address, which would make all its clients one. forwardedFor holds the header's values in
    // the order they came.
    std::optional<std::string> clientAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                                             std::string& refusal) const;

private:
    struct Net {
        bool v6 = false;
        unsigned char bytes[16] = {};
        int prefix = 0;
    };
    std::vector<Net> m_nets;
};

} // namespace tk::gateway
