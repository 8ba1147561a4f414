// The TCP/IP actions' values as the firmware takes them: an address checked
// and turned into its four bytes, a subnet mask that must also be contiguous,
// a decimal number within its bound.
#pragma once

#include "zota/backend/shared/validators.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace zota::tcpip {

using Quad = std::array<std::uint8_t, 4>;

inline std::optional<Quad> checked(const char* text, std::uint32_t mode) {
    Quad q{};
    if (text == nullptr || validateIPAddress(text, q, mode) != 1) return std::nullopt;
    return q;
}

// A host address: not 0.0.0.0, broadcast, 127.x or 255.x.
inline std::optional<Quad> host(const char* text) {
    return checked(text, kIpModeHost);
}

inline bool is_host(const Quad& q) {
    char t[16];
    std::snprintf(t, sizeof t, "%u.%u.%u.%u", q[0], q[1], q[2], q[3]);
    return host(t).has_value();
}

// A subnet mask: ones from the top, then zeros (255.0.255.0 is no mask, and
// the firmware would make nonsense of it).
inline std::optional<Quad> mask(const char* text) {
    auto q = checked(text, kIpModeMask);
    if (!q) return std::nullopt;
    const std::uint32_t v = std::uint32_t{(*q)[0]} << 24 | std::uint32_t{(*q)[1]} << 16 |
                            std::uint32_t{(*q)[2]} << 8 | (*q)[3];
    const std::uint32_t hosts = ~v;
    if ((hosts & (hosts + 1)) != 0) return std::nullopt;
    return q;
}

inline std::array<char, 16> text(const Quad& q) {
    std::array<char, 16> t{};
    std::snprintf(t.data(), t.size(), "%u.%u.%u.%u", q[0], q[1], q[2], q[3]);
    return t;
}

// Plain decimal digits, nothing else, at most max. The action's values come
// canonical from validation ("0x64" arrives as "100"); anything else is
// refused rather than read a second way.
inline std::optional<std::uint32_t> decimal(const char* text, std::uint32_t max) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    const char* end = text + std::strlen(text);
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(text, end, v, 10);
    if (ec != std::errc{} || p != end || v > max) return std::nullopt;
    return v;
}

} // namespace zota::tcpip
