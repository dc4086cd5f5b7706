#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Helpers shared by the fuzz targets.
namespace tk::fuzz {

// Cuts one input into several texts at a separator byte sequence that real traffic never holds, so that a
// corpus file stays readable ("part one\n--\npart two").
class Pieces {
public:
    Pieces(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}
    std::string_view next() {
        size_t at = m_rest.find("\n--\n");
        std::string_view piece = m_rest.substr(0, at);
        m_rest = at == std::string_view::npos ? std::string_view() : m_rest.substr(at + 4);
        return piece;
    }
    bool empty() const { return m_rest.empty(); }

private:
    std::string_view m_rest;
};

// Stops the target when a check of its own fails, the way a sanitizer would.
inline void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace tk::fuzz
