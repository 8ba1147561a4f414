// Flash commands (subsystem 1): one chunk of a component written, a few
// bytes of a burnt component read back, and the firmware object stream of
// Tamrin controllers. The flash store outlives fixture reloads, as a real
// flash does; the fixture's "maintenance" object can make the n-th component
// fail and the object writes fall short.
#include "common/le.h"
#include "emulator/commands.h"
#include "zota/os/wire/image_wire.h"
#include "zota/os/wire/nic_wire.h"

#include <algorithm>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// The answer's flag byte sits above its 24 length bits.
constexpr unsigned kObjAnswerFlagsShift = 24;

Reply flash_write(Ctx& c) {
    if (c.payload.size() == wire::kEraseBytes &&
        le::u32(c.payload, wire::kEraseMarker) == wire::kEraseMarkerValue)
        return erase_region(c);
    const Maintenance& m = c.adapter().maintenance;
    if (c.flash.starts_component(c.fn.adapter, c.payload) &&
        c.flash.begin_component(c.fn.adapter) == m.flash_fail_component)
        return {m.flash_fail_status, kAddlNone, 0};
    return {c.flash.write(c.fn.adapter, c.payload), kAddlNone, 0};
}

Reply flash_query(Ctx& c) {
    std::uint8_t status = c.flash.query(c.fn.adapter, c.payload);
    return {status, kAddlNone,
            status == kStatusOk ? static_cast<std::uint32_t>(c.payload.size()) : 0};
}

Reply write_object(Ctx& c) {
    const Maintenance& m = c.adapter().maintenance;
    std::uint32_t taken = 0;
    bool complete = false;
    std::uint8_t status =
        c.flash.write_object(c.fn.adapter, c.payload, m.object_write_max, &taken, &complete);
    if (status != kStatusOk) return {status, kAddlNone, 0};
    const std::uint32_t length = m.object_claim.value_or(taken);
    le::put_u32(c.payload, wire::kWriteObjLength,
                length | std::uint32_t{m.object_answer_flags} << kObjAnswerFlagsShift);
    le::put_u32(c.payload, wire::kWriteObjChangeStatus, complete ? m.object_change_status : 0);
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kWriteObjData)};
}

// The read-object stream (opcode 171): the firmware object last written, or
// the FAT dump the fixture describes. A read of length 0 asks for the size.
Reply read_object(Ctx& c) {
    if (c.payload.size() < wire::kReadObjName + wire::kObjNameBytes)
        return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t length = le::u32(c.payload, wire::kReadObjLength) & wire::kObjLengthMask;
    const std::uint32_t offset = le::u32(c.payload, wire::kReadObjOffset);
    const std::string name(le::text(c.payload, wire::kReadObjName, wire::kObjNameBytes));
    const Maintenance& m = c.adapter().maintenance;
    std::uint64_t size = 0;
    const std::vector<std::uint8_t>* object = nullptr;
    if (name == wire::kObjFatDump) {
        size = m.fat_size;
    } else if ((object = c.flash.object(c.fn.adapter, name)) != nullptr) {
        size = object->size();
    } else {
        return {kStatusBadParameter, kAddlNone, 0};
    }
    if (length == 0) {
        le::put_u32(c.payload, wire::kReadObjLength, static_cast<std::uint32_t>(size));
        return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kReadObjData)};
    }
    if (length > wire::kObjChunkMax || length > c.payload.size() - wire::kReadObjData)
        return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t n =
        offset >= size ? 0
                       : static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - offset));
    for (std::uint32_t i = 0; i < n; ++i)
        c.payload[wire::kReadObjData + i] =
            object ? (*object)[offset + i] : dump_byte(m.fat_seed, 0, 0, 0, offset + i);
    le::put_u32(c.payload, wire::kReadObjLength, n);
    if (std::uint64_t{offset} + n >= size)
        c.payload[wire::kReadObjEofByte] |= wire::kReadObjEofFlag;
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kReadObjData + n)};
}

constexpr Binding kBindings[] = {
    {Cmd::upgrade_flash, flash_write},
    {Cmd::get_flash_component_details, flash_query},
    {Cmd::common_write_object_v1, write_object},
    {Cmd::common_read_object_v1, read_object},
};

} // namespace

std::span<const Binding> flash_commands() {
    return kBindings;
}

} // namespace kxemu
