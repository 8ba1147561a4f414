// NIC, port and DCB commands: the event log, vital product data, the
// configuration regions, link and PHY records, port names and states, the
// configured speed, NC-SI attributes, each function's vNIC, and the SR-IOV
// state through the profile configuration, the KX3 configuration and the
// Tamrin common profile. Changes go into the adapter's "nic_side" of the
// fixture document.
#include "common/le.h"
#include "emulator/commands.h"
#include "emulator/fixture_nic.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/nic_wire.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kxemu {
namespace {

namespace wire = zota::wire;
namespace le = zota::le;

// Generated FRU bytes exist only below this size. Reads past it come back as zeros.
constexpr std::size_t kFruStoreBytes = 1280;

// Points to the nic_side object of the adapter that the current function belongs to.
std::string side_path(const Ctx& c) {
    return "/adapters/" + std::to_string(c.fn.adapter) + "/nic_side";
}

// The lookup creates the path when it is missing. Any value that is not an object is replaced by
// an empty object, so field assignment always works.
nlohmann::json& side_doc(Ctx& c) {
    nlohmann::json& side = c.doc[nlohmann::json::json_pointer(side_path(c))];
    if (!side.is_object()) side = nlohmann::json::object();
    return side;
}

// Writes one field of the adapter's nic_side into the document and reads
// the side back from it, so the document stays the one source.
void save(Ctx& c, const std::string& field, nlohmann::json value) {
    nlohmann::json& side = side_doc(c);
    side[field] = std::move(value);
    // The whole side is parsed again after each field, so a command that saves several fields
    // parses it once per save.
    c.adapter().nic_side = parse_nic_side(side, "$" + side_path(c));
}

// Compares the family name exactly, case included.
bool tamrin(const Ctx& c) {
    return c.adapter().family == "Tamrin";
}

// The functions this command can name: the NIC functions of the adapter.
std::uint8_t sriov_of(const Ctx& c, std::uint8_t function) {
    // Returns the state of the first entry for the function, or 0 when the function has none.
    for (const SriovSide& s : c.adapter().nic_side.sriov)
        if (s.function == function) return s.state;
    return 0;
}

// Works on a copy of the list, updating the function's entry or appending one, then writes the
// whole list back through save.
void save_sriov(Ctx& c, std::uint8_t function, std::uint8_t state) {
    std::vector<SriovSide> all = c.adapter().nic_side.sriov;
    auto it = std::find_if(all.begin(), all.end(),
                           [&](const SriovSide& s) { return s.function == function; });
    if (it == all.end())
        all.push_back({function, state});
    else
        it->state = state;
    save(c, "sriov", sriov_json(all));
}

// ---- Event log ----

void put_event(std::span<std::uint8_t> rec, std::size_t at, const EventEntry& e) {
    // Event text, when present, is written instead of the arguments. The arguments are written as
    // consecutive 32-bit words.
    le::put_u16(rec, at + wire::kEventCode, e.code);
    le::put_u32(rec, at + wire::kEventTimeStamp, e.time_stamp);
    le::put_u32(rec, at + wire::kEventSequence, e.sequence);
    le::put_u16(rec, at + wire::kEventSeverity, e.severity);
    if (!e.text.empty())
        le::put_text(rec, at + wire::kEventText, wire::kEventTextBytes, e.text);
    else
        for (std::size_t i = 0; i < e.args.size(); ++i)
            le::put_u32(rec, at + wire::kEventArgs + 4 * i, e.args[i]);
}

Reply event_log(Ctx& c) {
    const NicSide& n = c.adapter().nic_side;
    // Fixture entries come first, followed by event_generated made-up entries. The count reported
    // adds event_count_extra, for which no records are returned.
    const std::size_t count = n.event_log.size() + n.event_generated;
    std::vector<std::uint8_t> rec(wire::kEventLogEntries + count * wire::kEventEntryBytes, 0);
    le::put_u32(rec, wire::kEventLogCount, static_cast<std::uint32_t>(count + n.event_count_extra));
    for (std::size_t i = 0; i < count; ++i) {
        EventEntry e;
        if (i < n.event_log.size()) {
            e = n.event_log[i];
        } else {
            // Generated entry i has code i mod 96, severity i mod 4, sequence i+1 and timestamp
            // 1000+i, with arguments i to i+4. For i = 100 that gives code 4, severity 0, sequence
            // 101, timestamp 1100 and arguments 100 to 104.
            const auto k = static_cast<std::uint32_t>(i);
            e.code = static_cast<std::uint16_t>(k % 96);
            e.severity = static_cast<std::uint16_t>(k % 4);
            e.sequence = k + 1;
            e.time_stamp = 1000 + k;
            e.args = {k, k + 1, k + 2, k + 3, k + 4};
        }
        put_event(rec, wire::kEventLogEntries + i * wire::kEventEntryBytes, e);
    }
    return c.answer(rec);
}

// Empties the log and zeroes both counters, so the next read returns no entries and a count of 0.
Reply clear_event_log(Ctx& c) {
    save(c, "event_log", nlohmann::json::array());
    save(c, "event_generated", 0);
    save(c, "event_count_extra", 0);
    return {};
}

// ---- Vital product data ----

// The data is made up from the request, so the host's selector shows in
// what it reads back: byte i is (16 selector + 8 through-iSCSI + i) mod 256.
Reply vpd(Ctx& c) {
    // A payload shorter than the reply record is rejected before anything is read.
    if (c.payload.size() < wire::kVpdBytes) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint16_t selector = le::u16(c.payload, wire::kVpdSelector);
    const std::uint8_t iscsi = le::u8(c.payload, wire::kVpdThroughIscsi);
    std::vector<std::uint8_t> rec(wire::kVpdBytes, 0);
    // Only the first kVpdDataBytes bytes are filled. With selector 2 and the through-iSCSI byte 1,
    // byte 5 is 32 + 8 + 5 = 45.
    for (std::size_t i = 0; i < wire::kVpdDataBytes; ++i)
        rec[i] = static_cast<std::uint8_t>(16u * selector + 8u * iscsi + i);
    return c.answer(rec);
}

// The FRU store: byte k is (3 k + 0x40) mod 256 for its first 1280 bytes.
Reply fru_vpd(Ctx& c) {
    // A short payload is rejected. The request's offset and length choose the bytes, and the
    // length is capped at the reply size.
    if (c.payload.size() < wire::kFruVpdBytes) return {kStatusBadParameter, kAddlNone, 0};
    const std::uint32_t offset = le::u32(c.payload, wire::kFruVpdOffset);
    const std::uint32_t length = le::u32(c.payload, wire::kFruVpdLength);
    std::vector<std::uint8_t> rec(wire::kFruVpdBytes, 0);
    // Bytes at or past the store end, or past the length, stay zero. With offset 1270 and length
    // 20, only bytes 0 to 9 are filled. Byte 0 is (3810 + 64) mod 256 = 34.
    for (std::size_t i = 0; i < std::min<std::size_t>(length, rec.size()); ++i)
        if (offset < kFruStoreBytes && i < kFruStoreBytes - offset)
            rec[i] = static_cast<std::uint8_t>(3u * (offset + i) + 0x40);
    return c.answer(rec);
}

// ---- Link, PHY, names, state, speed ----

Reply link_status(Ctx& c) {
    // The port comes from the command header. A port that nic_side does not list reads as zero
    // fields.
    const PortSide p = port_side(c, c.header.port_number);
    std::vector<std::uint8_t> rec(wire::kLinkStatusBytes, 0);
    le::put_u8(rec, wire::kLinkActivePort, p.active_port);
    le::put_u8(rec, wire::kLinkPortSpeed, p.speed_code);
    le::put_u16(rec, wire::kLinkSpeed, p.link_speed);
    return c.answer(rec);
}

Reply phy_details(Ctx& c) {
    const PortSide p = port_side(c, c.header.port_number);
    std::vector<std::uint8_t> rec(wire::kPhyBytes, 0);
    le::put_u16(rec, wire::kPhyType, p.phy_type);
    le::put_u16(rec, wire::kPhyInterface, p.interface_type);
    // The marker is written only for a valid PHY; otherwise that word stays zero.
    if (p.phy_valid) le::put_u16(rec, wire::kPhyMarker, wire::kPhyMarkerValid);
    le::put_u16(rec, wire::kPhyAnSpeeds, p.an_speeds);
    le::put_u16(rec, wire::kPhyForceSpeeds, p.force_speeds);
    return c.answer(rec);
}

Reply port_names(Ctx& c) {
    // A payload at least the wide size gets the wide layout, with names starting at
    // kPortNameWideFirst. Each of four ports gets its name byte. A zero name becomes the digit one
    // above the port, so port 2 shows '3'.
    const bool wide = c.payload.size() >= wire::kPortNameWideBytes;
    std::vector<std::uint8_t> rec(wide ? wire::kPortNameWideBytes : wire::kPortNameBytes, 0);
    const std::size_t first = wide ? wire::kPortNameWideFirst : 0;
    for (std::uint8_t p = 0; p < 4; ++p) {
        const PortSide s = port_side(c, p);
        rec[first + p] = static_cast<std::uint8_t>(s.name ? s.name : '1' + p);
    }
    return c.answer(rec);
}

std::uint8_t state_port(const Ctx& c) {
    // For Tamrin the port comes from the payload's low six bits, so the byte 0x41 names port 1.
    // Other families use the header's port.
    return tamrin(c) ? le::u8(c.payload, wire::kTamrinPortStatePort) & 0x3F : c.header.port_number;
}

Reply get_port_state(Ctx& c) {
    const PortSide p = port_side(c, state_port(c));
    std::vector<std::uint8_t> rec(wire::kPortStateBytes, 0);
    // Tamrin answers with an enable byte plus the port; other families answer with a 32-bit
    // enabled word.
    if (tamrin(c)) {
        le::put_u8(rec, wire::kTamrinPortState, p.enabled ? 1 : 0);
        le::put_u8(rec, wire::kTamrinPortStatePort, p.port);
    } else {
        le::put_u32(rec, wire::kPortStateValue, p.enabled ? 1 : 0);
    }
    return c.answer(rec);
}

Reply set_port_state(Ctx& c) {
    PortSide p = port_side(c, state_port(c));
    // Tamrin takes bit 0 of the byte. Other families enable only on a word equal to exactly 1, so
    // any other value disables.
    p.enabled = tamrin(c) ? (le::u8(c.payload, wire::kTamrinPortState) & 1) != 0
                          : le::u32(c.payload, wire::kPortStateValue) == 1;
    save_port(c, p);
    return {};
}

Reply link_speed(Ctx& c) {
    // Unlike the link status, the port comes from the payload rather than the header.
    const PortSide p = port_side(c, le::u8(c.payload, wire::kLinkSpeedPort));
    std::vector<std::uint8_t> rec(wire::kLinkSpeedBytes, 0);
    le::put_u16(rec, wire::kLinkSpeedCode, p.configured_speed);
    le::put_u16(rec, wire::kLinkSpeedDacLength, p.dac_length);
    return c.answer(rec);
}

// ---- DCBX ----

// The same configuration on every port, the counters told apart by port:
// PFC on priority 3, two priority groups sharing the bandwidth, FCoE as the
// one application.
Reply dcbx(Ctx& c) {
    const PortSide p = port_side(c, c.header.port_number);
    // An adapter whose port has no DCBX answers as if the command did not exist.
    if (!p.dcbx) return invalid_opcode();
    std::vector<std::uint8_t> rec(wire::kDcbxBytes, 0);
    le::put_u8(rec, wire::kDcbxState, 1);
    le::put_u8(rec, wire::kDcbxMode, 0);
    le::put_u8(rec, wire::kDcbxOperVersion, 0);
    le::put_u8(rec, wire::kDcbxMaxVersion, 1);
    for (std::size_t i = 0; i < wire::kDcbxCounterCount; ++i)
        le::put_u32(rec, wire::kDcbxCounters + 4 * i, 100u * (p.port + 1u) + i);
    const std::uint8_t all = wire::kDcbxAdvertise | wire::kDcbxEnabled | wire::kDcbxWilling;
    const std::uint8_t oper = wire::kDcbxOperational | wire::kDcbxSynced;
    // The first two of the three sides carry advertise, enabled and willing; the third carries
    // operational and synced.
    const std::uint8_t sides[] = {all, all, oper};
    for (std::size_t side = 0; side < 3; ++side) {
        le::put_u8(rec, wire::kDcbxPfc + 2 * side, sides[side]);
        le::put_u8(rec, wire::kDcbxPfc + 2 * side + 1, 0x08);
        const std::size_t pg = wire::kDcbxPg + wire::kDcbxPgBytes * side;
        le::put_u8(rec, pg, sides[side]);
        le::put_u8(rec, pg + wire::kDcbxPgNum, 2);
        // The shares 60 and 40 add up to 100. The member bytes 0xF7 (every bit but bit 3) and 0x08
        // (bit 3 only) place each priority in exactly one of the two groups.
        le::put_u8(rec, pg + wire::kDcbxPgBandwidth, 60);
        le::put_u8(rec, pg + wire::kDcbxPgBandwidth + 1, 40);
        le::put_u8(rec, pg + wire::kDcbxPgMembers, 0xF7);
        le::put_u8(rec, pg + wire::kDcbxPgMembers + 1, 0x08);
        le::put_u8(rec, wire::kDcbxAppFlags + side, sides[side]);
        le::put_u8(rec, wire::kDcbxAppCounts + side, 1);
        const std::size_t app = wire::kDcbxApps + side * wire::kDcbxAppBytes;
        le::put_u8(rec, app + wire::kDcbxAppSelector, 0);
        le::put_u8(rec, app + wire::kDcbxAppBitmap, 0x08);
        le::put_u32(rec, app + wire::kDcbxAppProtocol, 0x8906);
        le::put_u32(rec, app + wire::kDcbxAppOui, 0x001b21);
    }
    return c.answer(rec);
}

// ---- NC-SI ----

void put_block(std::span<std::uint8_t> rec, std::size_t at, const NcsiBlock& b) {
    // port_swap is written as 0 or 1, and each MAC is six raw bytes.
    le::put_u8(rec, at + wire::kNcsiPortSwap, b.port_swap ? 1 : 0);
    std::copy(b.port0_mac.begin(), b.port0_mac.end(), rec.begin() + at + wire::kNcsiPort0Mac);
    le::put_u8(rec, at + wire::kNcsiWolPort0, b.wol0);
    std::copy(b.port1_mac.begin(), b.port1_mac.end(), rec.begin() + at + wire::kNcsiPort1Mac);
    le::put_u8(rec, at + wire::kNcsiWolPort1, b.wol1);
    le::put_u16(rec, at + wire::kNcsiVlan, b.vlan);
}

Reply get_ncsi(Ctx& c) {
    const NcsiSide& n = c.adapter().nic_side.ncsi;
    std::vector<std::uint8_t> rec(wire::kNcsiBytes, 0);
    // The static block comes from the fixture's fixed block, the dynamic one from its dynamic
    // block.
    le::put_u8(rec, wire::kNcsiState, n.state);
    le::put_u8(rec, wire::kNcsiHandshake, n.handshake);
    put_block(rec, wire::kNcsiStatic, n.fixed);
    put_block(rec, wire::kNcsiDynamic, n.dynamic);
    return c.answer(rec);
}

Reply set_ncsi(Ctx& c) {
    // The payload carries a single block at the same offsets that put_block uses within a block.
    NcsiBlock b;
    std::copy_n(c.payload.begin() + wire::kNcsiPort0Mac, 6, b.port0_mac.begin());
    std::copy_n(c.payload.begin() + wire::kNcsiPort1Mac, 6, b.port1_mac.begin());
    b.wol0 = le::u8(c.payload, wire::kNcsiWolPort0);
    b.wol1 = le::u8(c.payload, wire::kNcsiWolPort1);
    b.vlan = le::u16(c.payload, wire::kNcsiVlan);
    // port_swap is kept from the current dynamic block, not taken from the payload.
    b.port_swap = c.adapter().nic_side.ncsi.dynamic.port_swap;
    // Starting from the stored ncsi object keeps state, handshake and the static block; only the
    // dynamic block is replaced.
    nlohmann::json ncsi = side_doc(c).value("ncsi", nlohmann::json::object());
    ncsi["dynamic"] = ncsi_block_json(b);
    save(c, "ncsi", std::move(ncsi));
    return {};
}

// ---- vNIC ----

VnicSide vnic_of(const Ctx& c) {
    // Uses the NIC function's number, or the iSCSI function's when there is no NIC function. A
    // function with no vNIC entry reads as a default VnicSide.
    const std::uint8_t function = c.fn.nic ? c.fn.nic->function : c.fn.iscsi->function;
    for (const VnicSide& v : c.adapter().nic_side.vnic)
        if (v.function == function) return v;
    return {};
}

Reply vnic_name(Ctx& c) {
    // Tamrin adapters answer as if the command did not exist.
    if (tamrin(c)) return invalid_opcode();
    const VnicSide v = vnic_of(c);
    std::vector<std::uint8_t> rec(wire::kVnicNameBytes, 0);
    le::put_u8(rec, wire::kVnicEnabled, v.enabled ? 1 : 0);
    le::put_text(rec, wire::kVnicName, wire::kVnicNameTextBytes, v.name);
    return c.answer(rec);
}

Reply vnic_stats(Ctx& c) {
    if (tamrin(c)) return invalid_opcode();
    const VnicSide v = vnic_of(c);
    std::vector<std::uint8_t> rec(wire::kVnicStatsBytes, 0);
    le::put_u16(rec, wire::kVnicOuterVlan, v.outer_vlan);
    le::put_u16(rec, wire::kVnicMinBandwidth, v.min_bandwidth);
    le::put_u16(rec, wire::kVnicMaxBandwidth, v.max_bandwidth);
    return c.answer(rec);
}

// ---- SR-IOV: profile configuration, KX3 configuration, Tamrin profile ----

std::uint16_t function_field(std::span<const std::uint8_t> rec, std::size_t at) {
    // Keeps only the bits that kDescFunctionMask selects, dropping any flag bits sharing the word.
    return le::u16(rec, at) & wire::kDescFunctionMask;
}

Reply get_profile(Ctx& c) {
    // Adapters without profile_commands answer as if the command did not exist.
    if (!c.adapter().nic_side.profile_commands) return invalid_opcode();
    const auto& nics = c.adapter().nic;
    if (tamrin(c)) {
        // The Tamrin layout is a 4-byte count and then one descriptor per NIC function. The count
        // adds profile_count_extra, for which no descriptors follow, and every descriptor's state
        // and kind are 1.
        std::vector<std::uint8_t> rec(4 + nics.size() * wire::kCommonDescBytes, 0);
        le::put_u32(
            rec, wire::kProfileCount,
            static_cast<std::uint32_t>(nics.size() + c.adapter().nic_side.profile_count_extra));
        for (std::size_t i = 0; i < nics.size(); ++i) {
            const std::size_t at = 4 + i * wire::kCommonDescBytes;
            le::put_u8(rec, at + wire::kDescType, wire::kCommonDescPciFunction);
            le::put_u16(rec, at + wire::kCommonDescFunction, nics[i].function);
            le::put_u8(rec, at + wire::kCommonDescSriov, sriov_of(c, nics[i].function));
            le::put_u8(rec, at + wire::kCommonDescState, 1);
            le::put_u8(rec, at + wire::kCommonDescKind, 1);
        }
        return c.answer(rec);
    }
    // The other layout puts its descriptors at kProfileDescriptors and reports the exact function
    // count.
    std::vector<std::uint8_t> rec(
        wire::kProfileDescriptors + nics.size() * wire::kDescNicFunctionBytes, 0);
    le::put_u32(rec, wire::kProfileCount, static_cast<std::uint32_t>(nics.size()));
    for (std::size_t i = 0; i < nics.size(); ++i) {
        const std::size_t at = wire::kProfileDescriptors + i * wire::kDescNicFunctionBytes;
        le::put_u8(rec, at + wire::kDescType, wire::kDescNicFunction);
        le::put_u8(rec, at + wire::kDescLength, wire::kDescNicFunctionBytes);
        le::put_u16(rec, at + wire::kDescFunction, nics[i].function);
        le::put_u8(rec, at + wire::kDescSriov, sriov_of(c, nics[i].function));
    }
    return c.answer(rec);
}

Reply set_profile(Ctx& c) {
    if (!c.adapter().nic_side.profile_commands) return invalid_opcode();
    const std::size_t at = wire::kProfileSetFirst;
    // Exactly one descriptor is accepted, and its type must be the one for the adapter's family.
    if (c.payload.size() < at + wire::kCommonDescBytes ||
        le::u32(c.payload, wire::kProfileSetCount) != 1)
        return {kStatusBadParameter, kAddlNone, 0};
    const std::uint8_t type = le::u8(c.payload, at + wire::kDescType);
    const std::uint8_t want = tamrin(c) ? wire::kCommonDescPciFunction : wire::kDescNicFunction;
    if (type != want) return {kStatusBadParameter, kAddlNone, 0};
    const auto function = static_cast<std::uint8_t>(function_field(
        c.payload, at + (tamrin(c) ? wire::kCommonDescFunction : wire::kDescFunction)));
    save_sriov(c, function, le::u8(c.payload, at + wire::kDescSriov));
    return {};
}

Reply get_kx_conf(Ctx& c) {
    const auto& nics = c.adapter().nic;
    std::vector<std::uint8_t> rec(wire::kKxConfBytes, 0);
    // Only as many records as fit after kKxConfRecords in the fixed reply are returned; further
    // NIC functions are left out.
    const std::size_t n = std::min<std::size_t>(
        nics.size(), (wire::kKxConfBytes - wire::kKxConfRecords) / wire::kKxConfRecordBytes);
    le::put_u32(rec, wire::kKxConfCount, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = wire::kKxConfRecords + i * wire::kKxConfRecordBytes;
        le::put_u8(rec, at + wire::kKxConfKind, 0);
        le::put_u8(rec, at + wire::kKxConfFunction, nics[i].function);
        le::put_u8(rec, at + wire::kKxConfSriov, sriov_of(c, nics[i].function));
    }
    return c.answer(rec);
}

Reply set_kx_conf(Ctx& c) {
    if (c.payload.size() < wire::kKxConfBytes) return {kStatusBadParameter, kAddlNone, 0};
    // The count is capped the same way the read caps it. A record counts only when its kind and
    // both sub bytes are zero; others are skipped without error.
    const std::uint32_t n = std::min<std::uint32_t>(le::u32(c.payload, wire::kKxConfCount),
                                                    (wire::kKxConfBytes - wire::kKxConfRecords) /
                                                        wire::kKxConfRecordBytes);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t at = wire::kKxConfRecords + i * wire::kKxConfRecordBytes;
        if (le::u8(c.payload, at + wire::kKxConfKind) != 0 ||
            le::u8(c.payload, at + wire::kKxConfSub0) != 0 ||
            le::u8(c.payload, at + wire::kKxConfSub1) != 0)
            continue;
        const std::uint8_t function = le::u8(c.payload, at + wire::kKxConfFunction);
        const std::uint8_t state = le::u8(c.payload, at + wire::kKxConfSriov);
        // Saving only on a change avoids parsing the side again for records that match the current
        // state.
        if (sriov_of(c, function) != state) save_sriov(c, function, state);
    }
    return {};
}

constexpr Binding kBindings[] = {
    {Cmd::get_eventlog_entries, event_log},
    {Cmd::clear_event_log, clear_event_log},
    {Cmd::get_vpd_data, vpd},
    {Cmd::read_fruvpd_data, fru_vpd},
    {Cmd::get_linkstatus, link_status},
    {Cmd::get_phy_details, phy_details},
    {Cmd::get_port_name, port_names},
    {Cmd::get_port_state, get_port_state},
    {Cmd::set_port_state, set_port_state},
    {Cmd::get_link_speed, link_speed},
    {Cmd::get_dcbx_cfg_params, dcbx},
    {Cmd::get_ncsi_attributes, get_ncsi},
    {Cmd::get_vnic_function_name, vnic_name},
    {Cmd::get_vnic_function_stats, vnic_stats},
    {Cmd::set_ncsi_attributes, set_ncsi},
    {Cmd::get_profile_config, get_profile},
    {Cmd::set_profile_config, set_profile},
    {Cmd::get_kx_conf_V1, get_kx_conf},
    {Cmd::set_kx_conf_V1, set_kx_conf},
};

} // namespace

// A port that nic_side does not list comes back with default fields and only its number set.
PortSide port_side(const Ctx& c, std::uint8_t port) {
    for (const PortSide& p : c.adapter().nic_side.ports)
        if (p.port == port) return p;
    PortSide p;
    p.port = port;
    return p;
}

// Keeps the list's order, replaces the entry with the same port and appends a new port at the end,
// then saves the whole list.
void save_port(Ctx& c, const PortSide& changed) {
    nlohmann::json ports = nlohmann::json::array();
    bool found = false;
    for (const PortSide& p : c.adapter().nic_side.ports) {
        found = found || p.port == changed.port;
        ports.push_back(port_side_json(p.port == changed.port ? changed : p));
    }
    if (!found) ports.push_back(port_side_json(changed));
    save(c, "ports", std::move(ports));
}

// Lets other files change one nic_side field the same way save does here.
void save_nic_side(Ctx& c, const std::string& field, nlohmann::json value) {
    save(c, field, std::move(value));
}

Reply erase_region(Ctx& c) {
    // Every erase is logged with the region, whether a NIC function asked, the function number and
    // the header's port. The iSCSI region additionally clears the function's iSCSI configuration.
    const std::uint32_t region = le::u32(c.payload, wire::kEraseRegion);
    std::vector<Erased> all = c.adapter().nic_side.erased;
    all.push_back({region, c.fn.nic != nullptr,
                   c.fn.nic ? c.fn.nic->function : c.fn.iscsi->function, c.header.port_number});
    save(c, "erased", erased_json(all));
    if (region == wire::kRegionIscsi && c.fn.iscsi != nullptr) erase_iscsi_region(c);
    return {};
}

void put_ncsi_version(const Adapter& a, std::span<std::uint8_t> attributes) {
    const std::string& v = a.nic_side.ncsi.version;
    if (a.family == "KX2") {
        unsigned n[5] = {};
        if (std::sscanf(v.c_str(), "%u.%u.%u.%u-%u", &n[0], &n[1], &n[2], &n[3], &n[4]) != 5)
            return;
        for (std::size_t i = 0; i < 5; ++i)
            le::put_u16(attributes, wire::kAttrNcsiVersion + 2 * i,
                        static_cast<std::uint16_t>(n[i]));
        return;
    }
    // The firmware fills the whole field, without an end mark when the text
    // is as long as the field.
    const std::size_t n = std::min(v.size(), wire::kAttrNcsiVersionBytes);
    // Bytes past a shorter text are not written, so they keep what the attributes buffer already
    // held.
    std::copy_n(v.begin(), n, attributes.begin() + wire::kAttrNcsiVersion);
}

// Returns a span over the static table, valid for the program's lifetime.
std::span<const Binding> nic_commands() {
    return kBindings;
}

} // namespace kxemu
