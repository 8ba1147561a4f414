// The value checks every client text goes through before a handler sees it.
// Input: one byte of value type, two 32-bit bounds, then the value text, a
// line feed and the valid-values list. A value found valid must have a
// canonical spelling that is itself valid and its own canonical spelling.
#include "common/le.h"
#include "zota/core/validate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kTypeAt = 0;
constexpr std::size_t kMinAt = 1;
constexpr std::size_t kMaxAt = 5;
constexpr std::size_t kTextAt = 9;

// Client texts arrive in kValueBytes buffers: at most 255 characters.
std::string as_value(std::string text) {
    text = text.substr(0, text.find('\0'));
    if (text.size() >= kValueBytes) text.resize(kValueBytes - 1);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kTextAt) return 0;
    std::span<const std::uint8_t> in(data, size);
    // Types 0..4 and one the library does not know.
    const auto type = static_cast<std::int8_t>(zota::le::u8(in, kTypeAt) % 6);
    const auto min = static_cast<std::int32_t>(zota::le::u32(in, kMinAt));
    const auto max = static_cast<std::int32_t>(zota::le::u32(in, kMaxAt));
    std::string rest(reinterpret_cast<const char*>(data) + kTextAt, size - kTextAt);
    std::size_t split = rest.find('\n');
    const std::string value = as_value(rest.substr(0, split));
    const std::string list = split == std::string::npos ? "" : as_value(rest.substr(split + 1));

    char canonical[kValueBytes];
    std::memset(canonical, 0x5A, sizeof canonical);
    const std::uint32_t plain = zota_validate(value.c_str(), list.c_str(), type, min, max);
    const std::uint32_t status =
        zota_validate_canonical(value.c_str(), list.c_str(), type, min, max, canonical);
    if (plain != status) std::abort();
    if (status != ZOTA_VALID) return 0;
    if (strnlen(canonical, sizeof canonical) == sizeof canonical) std::abort(); // unterminated
    char again[kValueBytes];
    if (zota_validate_canonical(canonical, list.c_str(), type, min, max, again) != ZOTA_VALID ||
        std::strcmp(canonical, again) != 0) {
        std::fprintf(stderr, "validate: \"%s\" -> \"%s\" -> \"%s\"\n", value.c_str(), canonical,
                     again);
        std::abort();
    }
    return 0;
}
