// What the emulated firmware keeps for adapter maintenance, from the
// adapter's optional "maintenance" fixture object: injected flash and object
// write behaviour, diagnostic answers, and the core dump's components and
// segments. Segment contents are not stored: they are a function of the
// segment's seed and position, so a dump of any size costs no memory and a
// test can compute the bytes it expects.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kxemu {

struct CoreDumpSegment {
    std::uint32_t size = 0;             // bytes of each instance
    std::uint32_t highest_instance = 0; // instances 0..highest
    std::uint8_t attr_a = 0, attr_b = 0;
    std::uint32_t status = 0; // 0: available
    std::uint32_t seed = 0;
    bool fail_read = false;       // every read of this segment fails
    std::uint32_t overreport = 0; // bytes the answer claims beyond what it holds
};

struct CoreDumpComponent {
    std::uint32_t status = 0; // 0: available
    std::vector<CoreDumpSegment> segments;
};

struct Maintenance {
    // Flash: the ordinal (1-based, counted per adapter since the emulator
    // started) of the component write that fails, and the status it answers.
    std::uint32_t flash_fail_component = 0;
    std::uint8_t flash_fail_status = 3;
    // Write-object: the most the firmware takes per write (0: all of it), and
    // the change status of the last write (non-zero: a reboot is due).
    std::uint32_t object_write_max = 0;
    std::uint8_t object_change_status = 1;
    // Write-object answers: the flag bits the firmware leaves above the
    // length bits of its answer word, and a length it claims instead of the
    // bytes it took (none: the truth).
    std::uint8_t object_answer_flags = 0;
    std::optional<std::uint32_t> object_claim;
    // Diagnostics.
    std::array<std::uint8_t, 4> loopback_modes{255, 255, 255, 255};
    std::uint32_t loopback_status = 0, loopback_sent_short = 0, loopback_received_short = 0,
                  loopback_cycles = 0;
    bool dma_send_error = false, dma_corrupt = false;
    std::uint32_t tdr_results = 0, nvp = 0, selftest_result = 0;
    std::array<std::uint32_t, 4> tdr_lengths{};
    std::uint8_t beacon_state = 0; // bit p set: physical port p is beaconing
    std::uint32_t fat_size = 0;    // bytes of FAT data (0: none)
    std::uint32_t fat_seed = 0;
    // Core dump.
    bool dead = false;
    std::uint32_t asic_id = 0;
    std::uint8_t props0 = 0, props1 = 0;
    std::vector<CoreDumpComponent> components; // index = component ID; 0 unused
};

// The largest segment instance and FAT the emulator will describe.
inline constexpr std::uint32_t kMaxSegmentBytes = 256u << 20;
inline constexpr std::size_t kMaxComponents = 16;
inline constexpr std::size_t kMaxSegments = 64;
inline constexpr std::uint32_t kMaxInstances = 16;

// Reads the "maintenance" object; throws FixtureError naming the field.
Maintenance parse_maintenance(const nlohmann::json& j, const std::string& path);

// Byte `offset` of an instance of a segment, or of the FAT data: runs of
// repeating bytes with a varying step, so that the data compresses about as
// well as a real dump of registers and tables does.
inline std::uint8_t dump_byte(std::uint32_t seed, std::uint32_t component, std::uint32_t segment,
                              std::uint32_t instance, std::uint64_t offset) {
    std::uint64_t run = offset / 16;
    std::uint64_t x = seed * 0x9E3779B1u + component * 0x85EBCA6Bu + segment * 0xC2B2AE35u +
                      instance * 0x27D4EB2Fu + run * 0x165667B1u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<std::uint8_t>((x & 0x3) == 0 ? x >> 8 : (offset & 0xF) * (x & 0x3));
}

} // namespace kxemu
