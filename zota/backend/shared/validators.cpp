/*
 * Parses and checks IPv4 and MAC text, and checks iSCSI names and copies them in small letters. A
 * shared splitter reads separator-joined groups in a given base, caps each group at 255 and
 * demands the exact group count. The IP and MAC checks add a length limit, and the IP check adds a
 * mode test. A refused iSCSI name records a status through fail_because.
 */
#include "zota/backend/shared/validators.h"

#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"

#include <algorithm>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits text at sep-characters into exactly `count` non-empty groups, each
// parsed by `digit` in base `base` to at most 255; false for anything else.
template <std::size_t N>
bool parse_groups(std::string_view text, std::string_view seps, int base, int (*digit)(char),
                  std::array<std::uint8_t, N>& out) {
    std::size_t group = 0;
    unsigned value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (seps.find(c) != std::string_view::npos) {
            // Testing group + 1 before the store keeps the write inside out, and leaves the last
            // slot for the value after the loop.
            if (digits == 0 || group + 1 >= N) return false; // empty group or too many
            out[group++] = static_cast<std::uint8_t>(value);
            value = 0;
            digits = 0;
            continue;
        }
        int d = digit(c);
        if (d < 0) return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Checking after each digit keeps value small enough that it never wraps. Leading zeros
        // pass ("010" is 10), while hex "100" (256) fails.
        if (value > 255) return false;
        ++digits;
    }
    if (digits == 0 || group + 1 != N) return false; // trailing separator or too few groups
    out[group] = static_cast<std::uint8_t>(value);
    return true;
}

int decimal_digit(char c) {
    return is_digit(c) ? c - '0' : -1;
}

} // namespace

std::uint32_t validateIPAddress(std::string_view text, std::span<std::uint8_t, 4> out,
                                std::uint32_t mode) {
    std::array<std::uint8_t, 4> a{};
    // Text longer than 15 characters is refused before parsing, which also bounds runs of leading
    // zeros.
    if (text.empty() || text.size() > kIpTextMax || !parse_groups(text, ".", 10, decimal_digit, a))
        return 0;
    // The bytes are copied before the mode test, so out holds them even when the mode refuses the
    // address.
    std::copy(a.begin(), a.end(), out.begin());
    const bool zero = a == std::array<std::uint8_t, 4>{0, 0, 0, 0};
    const bool broadcast = a == std::array<std::uint8_t, 4>{255, 255, 255, 255};
    switch (mode) {
    case kIpModeMask:
        return zero ? 0 : 1;
    case kIpModeHost:
        return zero || broadcast || a[0] == 127 || a[0] == 255 ? 0 : 1;
    // kIpModeAny and every other unnamed mode check the dotted form only.
    default:
        return 1;
    }
}

std::uint32_t validateIPAddress(std::string_view text, std::uint32_t mode) {
    std::array<std::uint8_t, 4> ignored{};
    return validateIPAddress(text, ignored, mode);
}

std::uint32_t validateMACAddress(std::string_view text, std::span<std::uint8_t, 6> out) {
    std::array<std::uint8_t, 6> m{};
    // Any mix of '-' and ':' is accepted, for example "00-11:22-33:44-55".
    if (text.empty() || text.size() > kMacTextMax || !parse_groups(text, "-:", 16, hex_value, m))
        return 0;
    std::copy(m.begin(), m.end(), out.begin());
    return 1;
}

std::uint32_t validateMACAddress(std::string_view text) {
    std::array<std::uint8_t, 6> ignored{};
    return validateMACAddress(text, ignored);
}

std::uint32_t validateISCSIName(std::string_view name, std::span<char> out) {
    auto refuse = [&] {
        if (!out.empty()) out[0] = '\0';
        return fail_because(zota::status::kInvalidIscsiName);
    };
    // A longer name is refused whole: a name cut to fit would name another node.
    if (name.empty() || name.size() > kIscsiNameMax || out.size() <= name.size()) return refuse();
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Only ASCII capitals are lowered; any other byte then fails the character check.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == ':'))
            return refuse();
        out[i] = c;
    }
    out[name.size()] = '\0';
    return zota::status::kOk;
}
