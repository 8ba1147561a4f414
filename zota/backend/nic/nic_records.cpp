// Readers of the firmware's NIC-side answers that walk counts and lengths:
// none reads past the answer it is given.
#include "zota/backend/nic/nic_records.h"

#include "common/le.h"
#include "zota/os/wire/nic_wire.h"

#include <algorithm>

namespace wire = zota::wire;
namespace le = zota::le;

std::uint32_t zota_event_log_count(std::span<const std::uint8_t> answer, std::uint32_t room) {
    // An answer shorter than its header yields no entries.
    if (answer.size() < wire::kEventLogEntries) return 0;
    // Example: an answer with 2.5 entries' worth of bytes after the header, a firmware count of 10
    // and a room of 5 gives min(10, 2, 5) = 2.
    const auto fits = static_cast<std::uint32_t>((answer.size() - wire::kEventLogEntries) /
                                                 wire::kEventEntryBytes);
    return std::min({le::u32(answer, wire::kEventLogCount), fits, room});
}

// Descriptors vary in size, each gives its own length in one byte, and the walk steps from one to
// the next by that length.
int zota_find_profile_descriptor(std::span<const std::uint8_t> answer, std::uint32_t function,
                                 std::uint8_t& state) {
    if (answer.size() < wire::kProfileDescriptors) return -1;
    const std::uint32_t count = le::u32(answer, wire::kProfileCount);
    std::size_t at = wire::kProfileDescriptors;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The bytes up to the length field must exist before the length is read.
        if (at + wire::kDescLength + 1 > answer.size()) return -1;
        const std::uint8_t type = le::u8(answer, at + wire::kDescType);
        const std::uint8_t length = le::u8(answer, at + wire::kDescLength);
        // A length of 0 would revisit the same descriptor on every pass.
        if (length == 0 || at + length > answer.size()) return -1;
        // The length must reach past kDescSriov so the SR-IOV byte lies inside this descriptor.
        // The function number is compared after masking.
        if (type == wire::kDescNicFunction && length > wire::kDescSriov &&
            (le::u16(answer, at + wire::kDescFunction) & wire::kDescFunctionMask) == function) {
            state = le::u8(answer, at + wire::kDescSriov);
            return 1;
        }
        at += length;
    }
    return 0;
}

long zota_find_kx3_record(std::span<const std::uint8_t> conf, std::uint32_t function) {
    if (conf.size() < wire::kKxConfRecords) return -1;
    // Records have a fixed size, so the count is capped by how many whole records follow the
    // header.
    const std::size_t room = (conf.size() - wire::kKxConfRecords) / wire::kKxConfRecordBytes;
    const std::size_t count = std::min<std::size_t>(le::u32(conf, wire::kKxConfCount), room);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = wire::kKxConfRecords + i * wire::kKxConfRecordBytes;
        if (le::u8(conf, at + wire::kKxConfKind) == 0 &&
            le::u8(conf, at + wire::kKxConfFunction) == function &&
            le::u8(conf, at + wire::kKxConfSub0) == 0 && le::u8(conf, at + wire::kKxConfSub1) == 0)
            return static_cast<long>(at);
    }
    return -1;
}

std::size_t zota_extfat_module_count(std::span<const std::uint8_t> caps) {
    if (caps.size() < wire::kExtFatModules) return 0;
    const std::size_t fits = (caps.size() - wire::kExtFatModules) / wire::kExtFatModuleBytes;
    // The module count is a single byte.
    return std::min<std::size_t>(le::u8(caps, wire::kExtFatModuleCount), fits);
}

std::vector<std::pair<std::uint32_t, std::string>>
zota_extfat_module_names(std::span<const std::uint8_t> table) {
    std::vector<std::pair<std::uint32_t, std::string>> names;
    if (table.size() < wire::kExtFatStrings) return names;
    const std::size_t fits = (table.size() - wire::kExtFatStrings) / wire::kExtFatStringBytes;
    const std::size_t n = std::min<std::size_t>(le::u32(table, wire::kExtFatStringCount), fits);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = wire::kExtFatStrings + i * wire::kExtFatStringBytes;
        // le::text reads the name no further than its fixed field.
        names.emplace_back(le::u32(table, at + wire::kExtFatStringId),
                           std::string(le::text(table, at + wire::kExtFatStringText,
                                                wire::kExtFatStringTextBytes)));
    }
    return names;
}

ZotaArmLog zota_extfat_log(std::span<const std::uint8_t> answer) {
    ZotaArmLog log;
    if (answer.size() < wire::kExtFatLog) return log;
    log.claimed = le::u32(answer, wire::kExtFatLogCount);
    const std::uint32_t size = le::u32(answer, wire::kExtFatLogEntryBytes);
    // Size 0 would divide by zero below, and sizes over 255 are refused. In both cases no entries
    // are taken.
    if (size == 0 || size > 0xFF) {
        log.bad_size = true;
        return log;
    }
    // A trailing partial entry is dropped. Example: 10 claimed, size 16 and 40 bytes after the
    // header give fits 2, so entries spans 32 bytes.
    const std::size_t fits = (answer.size() - wire::kExtFatLog) / size;
    const std::size_t n = std::min<std::size_t>(log.claimed, fits);
    log.entries = answer.subspan(wire::kExtFatLog, n * size);
    return log;
}
