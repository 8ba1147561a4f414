// The adapter's "maintenance" fixture object.
#include "emulator/fixture_reader.h"
#include "emulator/maint_model.h"
#include "zota/os/wire/image_wire.h"

namespace kxemu {

namespace {

// Only size is required. The bounds are checked after reading, so the error names the field that
// broke them. highest_instance must stay below kMaxInstances.
CoreDumpSegment parse_segment(const nlohmann::json& j, const std::string& path) {
    Obj o(j, path);
    CoreDumpSegment s;
    o.num("size", s.size, true);
    o.num("highest_instance", s.highest_instance);
    o.num("attr_a", s.attr_a);
    o.num("attr_b", s.attr_b);
    o.num("status", s.status);
    o.num("seed", s.seed);
    o.flag("fail_read", s.fail_read);
    o.num("overreport", s.overreport);
    if (s.size > kMaxSegmentBytes) Obj::fail(o.at("size"), "is larger than the emulator serves");
    if (s.highest_instance >= kMaxInstances) Obj::fail(o.at("highest_instance"), "is too large");
    o.done();
    return s;
}

} // namespace

Maintenance parse_maintenance(const nlohmann::json& j, const std::string& path) {
    Obj o(j, path);
    Maintenance m;
    o.num("flash_fail_component", m.flash_fail_component);
    o.num("flash_fail_status", m.flash_fail_status);
    o.num("object_write_max", m.object_write_max);
    o.num("object_change_status", m.object_change_status);
    o.num("object_answer_flags", m.object_answer_flags);
    // object_claim is set only when the key is present. It is read as 32 bits and then bounded by
    // the length mask.
    if (o.has("object_claim")) {
        std::uint32_t claim = 0;
        o.num("object_claim", claim);
        if (claim > zota::wire::kObjLengthMask)
            Obj::fail(o.at("object_claim"), "is more than the length bits hold");
        m.object_claim = claim;
    }
    // port indexes loopback_modes. each() refuses arrays longer than loopback_modes.size(), so
    // port++ stays in range. Ports past the array's end keep their defaults.
    std::size_t port = 0;
    o.each("loopback_modes", m.loopback_modes.size(),
           [&](const nlohmann::json& v, const std::string& p) {
               // A non-negative signed number is accepted as well, matching Obj::num. For example,
               // [0, 255] sets ports 0 and 1.
               if (!v.is_number_unsigned() &&
                   !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
                   Obj::fail(p, "must be a loopback mode 0..3 or 255");
               std::uint64_t mode = v.get<std::uint64_t>();
               // Anything above 3 other than 255 is refused, including values that do not fit a
               // byte.
               if (mode > 3 && mode != 255) Obj::fail(p, "must be a loopback mode 0..3 or 255");
               m.loopback_modes[port++] = static_cast<std::uint8_t>(mode);
           });
    if (const nlohmann::json* lb = o.object("loopback")) {
        Obj l(*lb, o.at("loopback"));
        l.num("status", m.loopback_status);
        l.num("sent_short", m.loopback_sent_short);
        l.num("received_short", m.loopback_received_short);
        l.num("cycles", m.loopback_cycles);
        l.done();
    }
    o.flag("dma_send_error", m.dma_send_error);
    o.flag("dma_corrupt", m.dma_corrupt);
    if (const nlohmann::json* t = o.object("tdr")) {
        Obj d(*t, o.at("tdr"));
        d.num("results", m.tdr_results);
        d.num("nvp", m.nvp);
        std::size_t i = 0;
        // At most four lengths, filled from index 0.
        d.each("lengths", 4, [&](const nlohmann::json& v, const std::string& p) {
            if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
                Obj::fail(p, "must be an unsigned number");
            m.tdr_lengths[i++] = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        });
        d.done();
    }
    o.num("selftest_result", m.selftest_result);
    o.num("beacon_state", m.beacon_state);
    o.num("fat_size", m.fat_size);
    o.num("fat_seed", m.fat_seed);
    // fat_size has the same ceiling as a core dump segment.
    if (m.fat_size > kMaxSegmentBytes) Obj::fail(o.at("fat_size"), "is too large");
    if (const nlohmann::json* cd = o.object("coredump")) {
        Obj c(*cd, o.at("coredump"));
        c.flag("dead", m.dead);
        c.num("asic_id", m.asic_id);
        c.num("props0", m.props0);
        c.num("props1", m.props1);
        // Components and their segments are appended in fixture order, capped at kMaxComponents
        // and kMaxSegments.
        c.each("components", kMaxComponents, [&](const nlohmann::json& v, const std::string& p) {
            Obj k(v, p);
            CoreDumpComponent comp;
            k.num("status", comp.status);
            k.each("segments", kMaxSegments, [&](const nlohmann::json& s, const std::string& sp) {
                comp.segments.push_back(parse_segment(s, sp));
            });
            k.done();
            m.components.push_back(std::move(comp));
        });
        c.done();
    }
    o.done();
    return m;
}

} // namespace kxemu
