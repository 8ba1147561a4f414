// Little-endian field access for wire records.
//
// Every driver record is read and written field by field at a named offset;
// nothing is ever cast to a packed struct. Out-of-range offsets are a
// programming error and are caught by the span's bounds in debug builds and
// by the explicit size checks of each record's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace zota::le {

template <typename T> inline T get(std::span<const std::uint8_t> b, std::size_t off) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | (static_cast<T>(b[off + i]) << (8 * i)));
    return v;
}

template <typename T> inline void put(std::span<std::uint8_t> b, std::size_t off, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[off + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

inline std::uint8_t u8(std::span<const std::uint8_t> b, std::size_t off) {
    return b[off];
}
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t off) {
    return get<std::uint16_t>(b, off);
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t off) {
    return get<std::uint32_t>(b, off);
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t off) {
    return get<std::uint64_t>(b, off);
}

inline void put_u8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) {
    b[off] = v;
}
inline void put_u16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
    put(b, off, v);
}
inline void put_u32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
    put(b, off, v);
}
inline void put_u64(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v) {
    put(b, off, v);
}

// Fixed-width text field: copies at most width bytes, zero-fills the rest.
inline void put_text(std::span<std::uint8_t> b, std::size_t off, std::size_t width,
                     std::string_view s) {
    std::size_t n = s.size() < width ? s.size() : width;
    std::memcpy(b.data() + off, s.data(), n);
    std::memset(b.data() + off + n, 0, width - n);
}

// Reads a fixed-width text field up to its first NUL.
inline std::string_view text(std::span<const std::uint8_t> b, std::size_t off, std::size_t width) {
    const char* p = reinterpret_cast<const char*>(b.data() + off);
    std::size_t n = 0;
    while (n < width && p[n] != '\0')
        ++n;
    return {p, n};
}

} // namespace zota::le
