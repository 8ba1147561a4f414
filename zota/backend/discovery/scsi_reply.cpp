/*
 * Turns raw SCSI reply buffers into typed results. Each parser first checks that the buffer holds
 * the bytes it will read, and gives nullopt when it does not. Text fields go through field(), and
 * both capacity parsers go through capacity(), which refuses a zero block length and any size past
 * 64 bits. lun_size_text() prints a byte count in the largest unit it reaches.
 */
#include "zota/backend/discovery/scsi_reply.h"

#include "common/le.h"
#include "zota/os/wire/discovery_wire.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace zota::scsi {
namespace {

namespace w = zota::wire;

// A text field as a value can show it: a byte that is not printable is
// shown as '.'.
std::string field(Bytes b, std::size_t off, std::size_t width) {
    std::string v(zota::le::text(b, off, width));
    // Every byte outside 0x20..0x7E becomes '.', so no control character reaches a displayed
    // value.
    std::replace_if(
        v.begin(), v.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '.');
    return v;
}

std::optional<Capacity> capacity(std::uint64_t last, std::uint32_t block_length) {
    if (block_length == 0) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The check on kMax comes first because last + 1 would wrap to 0. After that, the product fits
    // exactly when last + 1 <= kMax / block_length. For example, with a block length of 512 and
    // last = 2^55 - 1, last + 1 is 2^55, which is above kMax / 512 = 2^55 - 1, so the value is
    // refused.
    if (last == kMax || last + 1 > kMax / block_length) return std::nullopt;
    return Capacity{last, block_length, (last + 1) * block_length};
}

} // namespace

std::optional<Inquiry> parse_inquiry(Bytes data) {
    if (data.size() < w::kInquiryProduct + w::kInquiryProductBytes) return std::nullopt;
    return Inquiry{static_cast<std::uint8_t>(data[w::kInquiryPeripheral] & w::kInquiryTypeMask),
                   field(data, w::kInquiryVendor, w::kInquiryVendorBytes),
                   field(data, w::kInquiryProduct, w::kInquiryProductBytes)};
}

std::optional<std::string> parse_unit_serial(Bytes data) {
    if (data.size() < w::kSerialPageText || data[1] != w::kPageUnitSerial) return std::nullopt;
    // The page's length byte can claim more than arrived. For example, a length of 20 with only 10
    // text bytes present gives 10 bytes.
    std::size_t length =
        std::min<std::size_t>(data[w::kSerialPageLength], data.size() - w::kSerialPageText);
    return field(data, w::kSerialPageText, length);
}

std::optional<Capacity10> parse_read_capacity10(Bytes data) {
    if (data.size() < w::kReadCap10Bytes) return std::nullopt;
    std::uint32_t last = w::get_be32(data, w::kReadCap10LastBlock);
    // Only needs_16 is set here, and the capacity is left at its defaults.
    if (last == w::kReadCap10Overflow) return Capacity10{true, {}};
    // With a 32-bit last block the product always fits 64 bits, so here capacity() refuses only a
    // block length of 0.
    std::optional<Capacity> c = capacity(last, w::get_be32(data, w::kReadCap10BlockLength));
    if (!c) return std::nullopt;
    return Capacity10{false, *c};
}

std::optional<Capacity> parse_read_capacity16(Bytes data) {
    if (data.size() < w::kReadCap16Bytes) return std::nullopt;
    // The big-endian 64-bit address is read as two 32-bit halves, the high half first.
    std::uint64_t last = std::uint64_t{w::get_be32(data, w::kReadCap16LastBlock)} << 32 |
                         w::get_be32(data, w::kReadCap16LastBlock + 4);
    return capacity(last, w::get_be32(data, w::kReadCap16BlockLength));
}

std::string lun_size_text(std::uint64_t bytes, bool tb) {
    struct Unit {
        std::uint64_t from;
        const char* format;
    };
    const Unit units[] = {{1ull << 40, "%0.2f TB"},
                          {1ull << 30, "%0.2f GB"},
                          {1ull << 20, "%0.2f MB"},
                          {1ull << 10, "%0.2f KB"}};
    char text[64];
    for (const Unit& u : units) {
        // Units run from largest to smallest, and the first one not above bytes is used. When tb
        // is false, the TB row is skipped, so 2^41 bytes gives "2048.00 GB". As another example,
        // 1610612736 bytes gives "1.50 GB".
        if (bytes < u.from || (!tb && u.from == units[0].from)) continue;
        float quotient = static_cast<float>(bytes) / static_cast<float>(u.from);
        std::snprintf(text, sizeof text, u.format, static_cast<double>(quotient));
        return text;
    }
    // This line is reached only below 1024 bytes, because the KB row is never skipped, so the cast
    // to unsigned loses nothing.
    std::snprintf(text, sizeof text, "%u Bytes", static_cast<unsigned>(bytes));
    return text;
}

} // namespace zota::scsi
