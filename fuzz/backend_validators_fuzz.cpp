// The back end's checks of addresses and names that reach the firmware and
// the host files. Input: one byte picking the check (and the address mode),
// then the text. What a check accepts must be accepted again when written
// back in its plain form, and give the same bytes.
#include "zota/backend/shared/validators.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kModes[] = {kIpModeMask, kIpModeHost, kIpModeAny};

void check_ip(std::string_view text, std::uint32_t mode) {
    std::array<std::uint8_t, 4> out{};
    if (validateIPAddress(text, out, mode) != 1) return;
    if (text.size() > kIpTextMax) std::abort();
    char again[16];
    std::snprintf(again, sizeof again, "%u.%u.%u.%u", out[0], out[1], out[2], out[3]);
    std::array<std::uint8_t, 4> twice{};
    if (validateIPAddress(again, twice, mode) != 1 || twice != out) std::abort();
}

void check_mac(std::string_view text) {
    std::array<std::uint8_t, 6> out{};
    if (validateMACAddress(text, out) != 1) return;
    char again[18];
    std::snprintf(again, sizeof again, "%02x:%02x:%02x:%02x:%02x:%02x", out[0], out[1], out[2],
                  out[3], out[4], out[5]);
    std::array<std::uint8_t, 6> twice{};
    if (validateMACAddress(again, twice) != 1 || twice != out) std::abort();
}

void check_name(std::string_view text) {
    std::array<char, kIscsiNameBytes> out;
    out.fill('\x5A');
    if (validateISCSIName(text, out) != 0) {
        if (out[0] != '\0') std::abort(); // a refused name leaves nothing behind
        return;
    }
    if (text.empty() || text.size() > kIscsiNameMax ||
        strnlen(out.data(), out.size()) != text.size())
        std::abort();
    for (std::size_t i = 0; i < text.size(); ++i)
        if (out[i] != static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))))
            std::abort();
    std::array<char, kIscsiNameBytes> twice{};
    if (validateISCSIName(std::string_view(out.data()), twice) != 0 ||
        std::strcmp(out.data(), twice.data()) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
    case 1:
    case 2:
        check_ip(text, kModes[data[0] % 5]);
        break;
    case 3:
        check_mac(text);
        break;
    default:
        check_name(text);
        break;
    }
    return 0;
}
