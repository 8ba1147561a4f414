// Readers of the SCSI answers that come back through the pass-through:
// standard INQUIRY, the unit serial number page and READ CAPACITY (10) and
// (16). The answers come from the target and are untrusted: each is checked
// for the bytes it must hold, lengths inside it are bounded by the answer,
// and a capacity is computed in 64 bits and refused when it cannot be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zota::scsi {

using Bytes = std::span<const std::uint8_t>;

struct Inquiry {
    std::uint8_t device_type = 0; // low 5 bits of byte 0
    std::string vendor;           // bytes 8..15
    std::string product;          // bytes 16..31
};
// nullopt when the answer is shorter than the product field's end.
std::optional<Inquiry> parse_inquiry(Bytes data);

// The unit serial number page's text: as long as its length byte says, never
// past the answer or its first NUL. nullopt when the page header is missing
// or the answer is another page.
std::optional<std::string> parse_unit_serial(Bytes data);

struct Capacity {
    std::uint64_t last_block = 0;
    std::uint32_t block_length = 0;
    std::uint64_t bytes = 0; // (last block + 1) x block length
};
// READ CAPACITY (10): nullopt when short, or when the block length is 0.
// needs_16 is set (and nothing else) when the last block address is
// 0xFFFFFFFF: the capacity needs READ CAPACITY (16).
struct Capacity10 {
    bool needs_16 = false;
    Capacity capacity;
};
std::optional<Capacity10> parse_read_capacity10(Bytes data);
// READ CAPACITY (16): nullopt when short, when the block length is 0, or
// when the size does not fit 64 bits.
std::optional<Capacity> parse_read_capacity16(Bytes data);

// "LUNSize" of a size in bytes: "%0.2f TB" (when tb is allowed) from 2^40,
// "%0.2f GB" from 2^30, "%0.2f MB" from 2^20, "%0.2f KB" from 1024, else
// "%d Bytes"; the quotient in single precision.
std::string lun_size_text(std::uint64_t bytes, bool tb);

} // namespace zota::scsi
