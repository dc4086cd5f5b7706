/*
 * Parses address text into raw bytes and canonical text, reads X-Forwarded-For entries, and picks
 * the client's address behind trusted proxies. addressBytes is the common parser: NormalAddress
 * prints its bytes, TrustedProxies::add stores them as networks in m_nets, and contains matches
 * addresses against those networks. clientAddress applies contains to the peer and then to each
 * forwarded entry, read from the right, to find the first address that belongs to no proxy.
 */
#include "client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tk::gateway {
namespace {

// Raw bytes of an address: 4 for IPv4 (IPv4-mapped IPv6 included), 16 for IPv6; 0 for none.
int addressBytes(std::string_view text, unsigned char out[16]) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // A bracketed form such as [2001:db8::1] is unwrapped; the length cap refuses long text before
    // it is copied for inet_pton.
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() >= 64) return 0;
    const std::string s(text);
    if (inet_pton(AF_INET, s.c_str(), out) == 1) return 4;
    unsigned char v6[16];
    if (inet_pton(AF_INET6, s.c_str(), v6) != 1) return 0;
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is cut to its 4 IPv4 bytes, so it matches IPv4
    // networks and prints in dotted form.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(v6, mapped, 12) == 0) {
        std::memcpy(out, v6 + 12, 4);
        return 4;
    }
    std::memcpy(out, v6, 16);
    return 16;
}

} // namespace

std::optional<std::string> NormalAddress(std::string_view text) {
    unsigned char bytes[16];
    const int n = addressBytes(text, bytes);
    if (n == 0) return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    inet_ntop(n == 4 ? AF_INET : AF_INET6, bytes, out, sizeof out);
    return std::string(out);
}

std::optional<std::string> ForwardedAddress(std::string_view entry) {
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    // A port is one to five decimal digits.
    auto port = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 5 &&
               digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // After the bracket only nothing or :port may follow, so [2001:db8::1]:443 gives 2001:db8::1.
    if (!entry.empty() && entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = entry.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && port(rest.substr(1)))) return std::nullopt;
        const std::string_view inside = entry.substr(1, close - 1);
        // Brackets hold an IPv6 address only.
        if (inside.find(':') == std::string_view::npos) return std::nullopt;
        return NormalAddress(inside);
    }
    // One colon: IPv4 with a port. More: a bare IPv6 address.
    const size_t colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        if (!port(entry.substr(colon + 1))) return std::nullopt;
        const std::string_view host = entry.substr(0, colon);
        if (host.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
        return NormalAddress(host);
    }
    // No colon, or several: a bare IPv4 or IPv6 address.
    return NormalAddress(entry);
}

bool TrustedProxies::add(const std::string& spec, std::string& error) {
    Net net;
    std::string_view address = spec;
    int prefix = -1;
    // The prefix is one to three digits; without one the net is a single host of 32 or 128 bits,
    // and a prefix longer than the family allows is refused. A mapped IPv4 address is stored as
    // IPv4.
    if (size_t slash = spec.find('/'); slash != std::string::npos) {
        address = std::string_view(spec).substr(0, slash);
        const std::string digits = spec.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
            error = "bad prefix in " + spec;
            return false;
        }
        prefix = std::stoi(digits);
    }
    const int n = addressBytes(address, net.bytes);
    if (n == 0) {
        error = spec + " is not an IP address or network";
        return false;
    }
    net.v6 = n == 16;
    if (prefix < 0) prefix = n * 8;
    if (prefix > n * 8) {
        error = "prefix too long in " + spec;
        return false;
    }
    net.prefix = prefix;
    m_nets.push_back(net);
    return true;
}

bool TrustedProxies::contains(const std::string& address) const {
    unsigned char bytes[16];
    const int n = addressBytes(address, bytes);
    if (n == 0) return false;
    for (const Net& net : m_nets) {
        if (net.v6 != (n == 16)) continue;
        int bits = net.prefix, i = 0;
        bool match = true;
        for (; bits >= 8; bits -= 8, ++i)
            if (bytes[i] != net.bytes[i]) match = false;
        if (match && bits > 0) {
            const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - bits));
            match = (bytes[i] & mask) == (net.bytes[i] & mask);
        }
        if (match) return true;
    }
    return false;
}

std::optional<std::string> TrustedProxies::clientAddress(const std::string& peer,
                                                        const std::vector<std::string>& forwardedFor,
                                                        std::string& refusal) const {
    // A peer that is no trusted proxy is taken as the client, unchanged, and the headers are
    // ignored.
    if (!contains(peer)) return peer;
    std::vector<std::string_view> entries;
    for (const std::string& value : forwardedFor) {
        size_t start = 0;
        // The <= makes an empty value or a trailing comma yield an empty entry, which fails
        // ForwardedAddress below and refuses.
        while (start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            entries.push_back(std::string_view(value).substr(start, comma - start));
            start = comma + 1;
        }
    }
    if (entries.empty()) {
        refusal = "from a trusted proxy without X-Forwarded-For";
        return std::nullopt;
    }
    // From the nearest proxy outward, the first entry outside the trusted nets is the client; if
    // all are trusted, the leftmost is taken. A bad entry refuses only when reached first; entries
    // left of the taken one are never parsed.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        auto address = ForwardedAddress(*it);
        if (!address) {
            refusal = "an X-Forwarded-For entry to take is no address";
            return std::nullopt;
        }
        if (!contains(*address) || it + 1 == entries.rend()) return address;
    }
    return std::nullopt;
}

} // namespace tk::gateway
