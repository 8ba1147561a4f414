// Readers of the firmware's NIC-side answers that walk counts and lengths
// the firmware chose. Each stays within the answer it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Event log entries to take from an answer: the firmware's count, but no
// more than the answer holds after its header, nor more than room.
std::uint32_t zota_event_log_count(std::span<const std::uint8_t> answer, std::uint32_t room);

// The NIC function descriptor of PCI function `function` in a profile
// configuration answer: 1 found (its SR-IOV byte in state), 0 none, -1 when
// a descriptor has length 0 or runs past the answer, which ends the walk.
int zota_find_profile_descriptor(std::span<const std::uint8_t> answer, std::uint32_t function,
                                 std::uint8_t& state);

// The offset of the KX3 configuration record of the function itself (kind
// 0, its number, bytes 5 and 6 zero), or -1; the record count is believed
// only as far as the answer holds records.
long zota_find_kx3_record(std::span<const std::uint8_t> conf, std::uint32_t function);

// Extended FAT capabilities: the modules to take, the firmware's count but
// no more than the answer holds after its header.
std::size_t zota_extfat_module_count(std::span<const std::uint8_t> caps);

// The module names of a string table answer as (module id, name) pairs; the
// count is believed only as far as the answer holds entries, each name only
// as far as its field.
std::vector<std::pair<std::uint32_t, std::string>>
zota_extfat_module_names(std::span<const std::uint8_t> table);

// An ARM log snapshot answer: the entry count the firmware claims, and the
// bytes of the whole entries the answer holds. bad_size when the entry size
// is 0 or past 255 (no entries are then taken).
struct ZotaArmLog {
    std::uint32_t claimed = 0;
    bool bad_size = false;
    std::span<const std::uint8_t> entries;
};
ZotaArmLog zota_extfat_log(std::span<const std::uint8_t> answer);
