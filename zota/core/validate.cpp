#include "zota/core/validate.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <strings.h>

namespace {

// Reads an integer the way clients have always been allowed to write one:
// leading blanks, a sign, "0x" for hexadecimal and a leading "0" for octal.
// The result is cut to a signed 32-bit value, so wider numbers wrap.
std::optional<std::int32_t> parse_integer(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(value, &end, 0);
    if (end == value || *end != '\0') return std::nullopt;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(v)));
}

// Four dotted parts of an IPv4 address, each 0..255, or nothing.
std::optional<std::array<std::uint32_t, 4>> parse_ip(const char* value) {
    if (value == nullptr || std::strlen(value) > 15) return std::nullopt;
    std::array<std::uint32_t, 4> parts{};
    const char* p = value;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        char* end = nullptr;
        long part = std::strtol(p, &end, 10); // an empty part reads as 0
        if (part < 0 || part > 255) return std::nullopt;
        parts[i] = static_cast<std::uint32_t>(part);
        if (i < 3) {
            if (*end != '.') return std::nullopt;
            p = end + 1;
        } else if (*end != '\0') {
            return std::nullopt;
        }
    }
    return parts;
}

// Four pieces cut at '.', each read like atoi (no digits reads as 0).
std::optional<std::array<std::uint32_t, 4>> parse_mask(const char* value) {
    if (value == nullptr || std::strlen(value) >= 16) return std::nullopt;
    std::array<std::uint32_t, 4> parts{};
    std::string_view rest(value);
    std::size_t count = 0;
    while (true) {
        std::size_t dot = rest.find('.');
        std::string_view piece = rest.substr(0, dot);
        if (count == parts.size()) return std::nullopt;
        char buf[16] = {};
        std::memcpy(buf, piece.data(), piece.size());
        long v = std::strtol(buf, nullptr, 10);
        if (v < 0 || v > 255) return std::nullopt;
        parts[count++] = static_cast<std::uint32_t>(v);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (count != parts.size()) return std::nullopt;
    return parts;
}

bool is_contiguous_mask(const std::array<std::uint32_t, 4>& p) {
    std::uint32_t v = (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (v == 0) return false;
    std::uint32_t host = ~v; // must be 0...01...1
    return (host & (host + 1)) == 0;
}

// The list item equal to value apart from case, as the list spells it.
std::optional<std::string_view> find_list_item(const char* value, const char* valid_values) {
    if (value == nullptr || valid_values == nullptr) return std::nullopt;
    std::string_view want(value);
    std::string_view rest(valid_values);
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        if (item.size() == want.size() && ::strncasecmp(item.data(), want.data(), want.size()) == 0)
            return item;
        if (comma == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(comma + 1);
    }
}

// Four groups of decimal digits joined by single dots, nothing else: the
// only spelling of an address or mask whose tidying cannot change what a
// stricter check would make of it.
bool is_plain_dotted(std::string_view text) {
    std::size_t groups = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0 && groups == 3;
}

void write_text(char* out, std::string_view text) {
    if (text.size() > kValueBytes - 1) text = text.substr(0, kValueBytes - 1);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

void write_quad(char* out, const std::array<std::uint32_t, 4>& p) {
    std::snprintf(out, kValueBytes, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

} // namespace

std::uint32_t zota_validate_val_string(const char* value, std::int32_t min, std::int32_t max) {
    if (value == nullptr) return ZOTA_INVALID_VALUE;
    auto len = static_cast<long long>(std::strlen(value));
    return (len < min || len > max) ? ZOTA_BAD_LENGTH : ZOTA_VALID;
}

std::uint32_t zota_validate_val_integer(const char* value, std::int32_t min, std::int32_t max) {
    auto v = parse_integer(value);
    if (!v) return ZOTA_INVALID_VALUE;
    return (*v < min || *v > max) ? ZOTA_OUT_OF_RANGE : ZOTA_VALID;
}

std::uint32_t zota_validate_ip(const char* value) {
    auto p = parse_ip(value);
    if (!p) return ZOTA_INVALID_VALUE;
    bool all_zero = ((*p)[0] | (*p)[1] | (*p)[2] | (*p)[3]) == 0;
    // 127.x.x.x is loopback and 255.x.x.x broadcast or reserved: neither can
    // be an adapter's address.
    if (all_zero || (*p)[0] == 127 || (*p)[0] == 255) return ZOTA_INVALID_VALUE;
    return ZOTA_VALID;
}

std::uint32_t zota_validate_subnetmask(const char* value) {
    auto p = parse_mask(value);
    return (p && is_contiguous_mask(*p)) ? ZOTA_VALID : ZOTA_INVALID_VALUE;
}

std::uint32_t zota_validate_list(const char* value, const char* valid_values) {
    return find_list_item(value, valid_values) ? ZOTA_VALID : ZOTA_INVALID_VALUE;
}

std::uint32_t zota_validate(const char* value, const char* valid_values, std::int8_t value_type,
                            std::int32_t min, std::int32_t max) {
    switch (value_type) {
    case VAL_STRING:
        return zota_validate_val_string(value, min, max);
    case VAL_INTEGER:
        return zota_validate_val_integer(value, min, max);
    case VAL_IPADDR:
        return zota_validate_ip(value);
    case VAL_SUBNETMASK:
        return zota_validate_subnetmask(value);
    case VAL_LIST:
        return zota_validate_list(value, valid_values);
    default:
        return ZOTA_VALID;
    }
}

std::uint32_t zota_validate_canonical(const char* value, const char* valid_values,
                                      std::int8_t value_type, std::int32_t min, std::int32_t max,
                                      char* canonical) {
    std::uint32_t status = zota_validate(value, valid_values, value_type, min, max);
    if (status != ZOTA_VALID || canonical == nullptr) return status;
    switch (value_type) {
    case VAL_INTEGER:
        std::snprintf(canonical, kValueBytes, "%d", *parse_integer(value));
        break;
    // An address or mask is tidied ("010.1.1.1" to "10.1.1.1") only when it
    // is written as plain dotted digits. Any other spelling the general
    // reading lets through (an empty part, a sign, a blank) reaches the
    // handler as typed, so that its own stricter check judges what the
    // caller wrote, not a repaired value.
    case VAL_IPADDR:
        if (is_plain_dotted(value))
            write_quad(canonical, *parse_ip(value));
        else
            write_text(canonical, value);
        break;
    case VAL_SUBNETMASK:
        if (is_plain_dotted(value))
            write_quad(canonical, *parse_mask(value));
        else
            write_text(canonical, value);
        break;
    case VAL_LIST:
        write_text(canonical, *find_list_item(value, valid_values));
        break;
    default:
        write_text(canonical, value ? value : "");
        break;
    }
    return status;
}
