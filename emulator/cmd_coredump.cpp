// Core dump commands (subsystem 11, opcodes 21-24): the dump the fixture's
// "maintenance"/"coredump" object describes, its segment contents computed
// from each segment's seed and position.
#include "common/le.h"
#include "emulator/commands.h"
#include "zota/os/wire/coredump_wire.h"

#include <algorithm>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Both indexes are bounds-checked before use. Null tells the caller to refuse rather than index
// past the fixture's vectors.
const CoreDumpSegment* find_segment(const Maintenance& m, std::uint32_t comp, std::uint32_t seg) {
    if (comp >= m.components.size() || seg >= m.components[comp].segments.size()) return nullptr;
    return &m.components[comp].segments[seg];
}

Reply props(Ctx& c) {
    const Maintenance& m = c.adapter().maintenance;
    std::fill(c.payload.begin(), c.payload.end(), 0);
    c.payload[wire::kCdPropsByte0] = m.props0;
    c.payload[wire::kCdPropsByte1] = m.props1;
    c.payload[wire::kCdPropsDead] = m.dead ? 1 : 0;
    le::put_u32(c.payload, wire::kCdPropsAsicId, m.asic_id);
    le::put_u32(c.payload, wire::kCdPropsComponents,
                static_cast<std::uint32_t>(m.components.size()));
    return {kStatusOk, kAddlNone, wire::kCdPropsBytes};
}

Reply component(Ctx& c) {
    const Maintenance& m = c.adapter().maintenance;
    // Read before the fill below, which wipes the request along with the rest of the payload.
    const std::uint32_t id = le::u32(c.payload, wire::kCdCompId);
    std::fill(c.payload.begin(), c.payload.end(), 0);
    // An unknown component gets a bad-parameter answer with an empty reply.
    if (id >= m.components.size()) return {kStatusBadParameter, kAddlNone, 0};
    le::put_u32(c.payload, wire::kCdCompSegments,
                static_cast<std::uint32_t>(m.components[id].segments.size()));
    le::put_u32(c.payload, wire::kCdCompStatus, m.components[id].status);
    return {kStatusOk, kAddlNone, wire::kCdCompBytes};
}

Reply segment(Ctx& c) {
    // Both indexes are taken from the request before the payload is cleared.
    const CoreDumpSegment* s =
        find_segment(c.adapter().maintenance, le::u32(c.payload, wire::kCdSegPropsComp),
                     le::u32(c.payload, wire::kCdSegPropsSeg));
    std::fill(c.payload.begin(), c.payload.end(), 0);
    if (s == nullptr) return {kStatusBadParameter, kAddlNone, 0};
    c.payload[wire::kCdSegPropsAttrA] = s->attr_a;
    c.payload[wire::kCdSegPropsAttrB] = s->attr_b;
    le::put_u32(c.payload, wire::kCdSegPropsStatus, s->status);
    le::put_u32(c.payload, wire::kCdSegPropsHighest, s->highest_instance);
    le::put_u32(c.payload, wire::kCdSegPropsSize, s->size);
    return {kStatusOk, kAddlNone, wire::kCdSegPropsBytes};
}

Reply read(Ctx& c) {
    // The payload must be large enough to hold the request fields before any of them is read.
    if (c.payload.size() < wire::kCdReadBytecode) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t comp = le::u32(c.payload, wire::kCdReadComp);
    const std::uint32_t seg = le::u32(c.payload, wire::kCdReadSeg);
    const std::uint32_t inst = le::u32(c.payload, wire::kCdReadInstance);
    const std::uint32_t offset = le::u32(c.payload, wire::kCdReadOffset);
    const std::uint32_t length = le::u32(c.payload, wire::kCdReadLength);
    const CoreDumpSegment* s = find_segment(c.adapter().maintenance, comp, seg);
    // Any of these answers kStatusFailed, not bad parameter: an unknown segment, a segment the
    // fixture marks as failing, an instance past the highest one, or a length over the piece limit
    // or past the payload room.
    if (s == nullptr || s->fail_read || inst > s->highest_instance || length > wire::kCdPieceMax ||
        length > c.payload.size() - wire::kCdAnswerData)
        return {kStatusFailed, kAddlNone, 0};
    // These are the bytes actually present. Size 100 at offset 90 with length 32 gives 10, and any
    // offset at or past 100 gives 0.
    const std::uint32_t n = offset >= s->size ? 0 : std::min(length, s->size - offset);
    for (std::uint32_t i = 0; i < n; ++i)
        c.payload[wire::kCdAnswerData + i] = dump_byte(s->seed, comp, seg, inst, offset + i);
    le::put_u32(c.payload, wire::kCdAnswerStatus, 0);
    // The fixture's overreport is added to the stated length, so it can exceed the bytes returned.
    // The reply length still counts only the n real bytes.
    le::put_u32(c.payload, wire::kCdAnswerLength, n + s->overreport);
    return {kStatusOk, kAddlNone, static_cast<std::uint32_t>(wire::kCdAnswerData + n)};
}

// The table for opcodes 21-24; coredump_commands exposes it as a span over static storage.
constexpr Binding kBindings[] = {
    {Cmd::get_coredump_props, props},
    {Cmd::get_coredump_comp_props, component},
    {Cmd::get_coredump_seg_props, segment},
    {Cmd::get_coredump_seg, read},
};

} // namespace

std::span<const Binding> coredump_commands() {
    return kBindings;
}

} // namespace kxemu
