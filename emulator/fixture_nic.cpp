/*
 * Reads the "nic_side" fixture object into NicSide. This covers the event log, physical ports,
 * NC-SI blocks, SR-IOV and vNIC entries, erase records and the extended FAT settings. Each
 * sub-object gets its own Obj reader ending in done(), so an unread key anywhere is refused with
 * its full path. The *_json functions write state the firmware changes back under the same field
 * names the parsers read. The "extfat" part is parsed even when absent, so its defaults, including
 * the default module list, always apply.
 */
#include "emulator/fixture_nic.h"

#include "emulator/fixture_reader.h"

#include <cstdio>

namespace kxemu {
namespace {

using nlohmann::json;

// Only code is required. args fills e.args from index 0, and slots it does not reach keep their
// defaults; [7, 9] sets args[0] and args[1]. Errors name the whole args field, not one element.
EventEntry parse_event(const json& j, const std::string& path) {
    Obj o(j, path);
    EventEntry e;
    o.num("code", e.code, true);
    o.num("time_stamp", e.time_stamp);
    o.num("sequence", e.sequence);
    o.num("severity", e.severity);
    if (const json* args = o.array("args")) {
        if (args->size() > e.args.size()) Obj::fail(o.at("args"), "holds more than 5 arguments");
        for (std::size_t i = 0; i < args->size(); ++i) {
            const json& v = (*args)[i];
            if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
                Obj::fail(o.at("args"), "must hold unsigned numbers");
            if (v.get<std::uint64_t>() > 0xFFFFFFFFu)
                Obj::fail(o.at("args"), "must hold 32-bit numbers");
            e.args[i] = static_cast<std::uint32_t>(v.get<std::uint64_t>());
        }
    }
    o.text("text", e.text, 47);
    o.done();
    return e;
}

// The port number is required and limited to 0..3. Duplicate port numbers across entries are not
// refused.
PortSide parse_port(const json& j, const std::string& path) {
    Obj o(j, path);
    PortSide p;
    o.num("port", p.port, true);
    if (p.port > 3) Obj::fail(o.at("port"), "must be a physical port 0..3");
    o.flag("enabled", p.enabled);
    o.num("speed_code", p.speed_code);
    o.num("link_speed", p.link_speed);
    o.num("active_port", p.active_port);
    o.num("phy_type", p.phy_type);
    o.num("interface_type", p.interface_type);
    o.flag("phy_valid", p.phy_valid);
    o.num("an_speeds", p.an_speeds);
    o.num("force_speeds", p.force_speeds);
    o.num("configured_speed", p.configured_speed);
    o.num("dac_length", p.dac_length);
    o.flag("dcbx", p.dcbx);
    std::string name;
    // The name is at most one character. When it is absent or empty, p.name keeps its default;
    // port_side_json writes the name back only when it is nonzero.
    o.text("name", name, 1);
    if (!name.empty()) p.name = name[0];
    o.done();
    return p;
}

NcsiBlock parse_block(const json& j, const std::string& path) {
    Obj o(j, path);
    NcsiBlock b;
    o.flag("port_swap", b.port_swap);
    o.mac("port0_mac", b.port0_mac);
    o.mac("port1_mac", b.port1_mac);
    o.num("wol0", b.wol0);
    o.num("wol1", b.wol1);
    o.num("vlan", b.vlan);
    o.done();
    return b;
}

// The modules an ARM firmware lists when the fixture names none.
std::vector<ExtFatModule> default_modules() {
    // Gives ids 1 to 4 in the order of names.
    const char* names[] = {"Init", "iSCSI", "TCP/IP", "NIC"};
    std::vector<ExtFatModule> all;
    for (std::uint8_t i = 0; i < std::size(names); ++i) {
        ExtFatModule m;
        m.id = static_cast<std::uint8_t>(i + 1);
        m.name = names[i];
        all.push_back(m);
    }
    return all;
}

ExtFatSettings parse_settings(const json& j, const std::string& path) {
    Obj o(j, path);
    ExtFatSettings s;
    o.num("port_mask", s.port_mask);
    o.num("function_mask", s.function_mask);
    o.num("trace_level", s.trace_level);
    o.done();
    return s;
}

// id is required. modes[0] comes from "uart" and modes[1] from "ram", the same indices extfat_json
// writes.
ExtFatModule parse_module(const json& j, const std::string& path) {
    Obj o(j, path);
    ExtFatModule m;
    o.num("id", m.id, true);
    o.text("name", m.name, 40); // longer than the field, to show the bound
    if (const json* u = o.object("uart")) m.modes[0] = parse_settings(*u, o.at("uart"));
    if (const json* r = o.object("ram")) m.modes[1] = parse_settings(*r, o.at("ram"));
    o.done();
    return m;
}

ExtFatSide parse_extfat(const json& j, const std::string& path) {
    Obj o(j, path);
    ExtFatSide x;
    o.flag("supported", x.supported);
    o.num("max_log_entries", x.max_log_entries);
    o.num("log_entry_size", x.log_entry_size);
    o.num("logging_type", x.logging_type);
    o.num("max_functions", x.max_functions);
    o.num("max_ports", x.max_ports);
    o.num("modes", x.modes);
    o.each("modules", 64,
           [&](const json& e, const std::string& p) { x.modules.push_back(parse_module(e, p)); });
    // Defaults apply only when the key is absent; an empty "modules" array leaves no modules.
    if (!o.has("modules")) x.modules = default_modules();
    o.num("module_count_extra", x.module_count_extra);
    o.flag("string_table", x.string_table);
    o.flag("accept_set", x.accept_set);
    o.num("log_entries", x.log_entries);
    o.num("snapshot_mode", x.snapshot_mode);
    o.done();
    return x;
}

json settings_json(const ExtFatSettings& s) {
    return {{"port_mask", s.port_mask},
            {"function_mask", s.function_mask},
            {"trace_level", s.trace_level}};
}

std::string mac_text(const std::array<std::uint8_t, 6>& m) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

} // namespace

NicSide parse_nic_side(const json& j, const std::string& path) {
    Obj o(j, path);
    NicSide n;
    o.each("event_log", kMaxEventEntries,
           [&](const json& e, const std::string& p) { n.event_log.push_back(parse_event(e, p)); });
    o.num("event_generated", n.event_generated);
    // The generated count shares the ceiling of the listed entries.
    if (n.event_generated > kMaxEventEntries)
        Obj::fail(o.at("event_generated"), "must not exceed " + std::to_string(kMaxEventEntries));
    o.num("event_count_extra", n.event_count_extra);
    o.each("ports", 4,
           [&](const json& e, const std::string& p) { n.ports.push_back(parse_port(e, p)); });
    if (const json* nc = o.object("ncsi")) {
        Obj c(*nc, o.at("ncsi"));
        c.num("state", n.ncsi.state);
        c.num("handshake", n.ncsi.handshake);
        // The "static" object fills the field named fixed.
        if (const json* b = c.object("static")) n.ncsi.fixed = parse_block(*b, c.at("static"));
        if (const json* b = c.object("dynamic")) n.ncsi.dynamic = parse_block(*b, c.at("dynamic"));
        c.text("version", n.ncsi.version, 31);
        c.done();
    }
    o.flag("profile_commands", n.profile_commands);
    o.num("profile_count_extra", n.profile_count_extra);
    // At most 8 entries, each needing both function and state.
    o.each("sriov", 8, [&](const json& e, const std::string& p) {
        Obj s(e, p);
        SriovSide v;
        s.num("function", v.function, true);
        s.num("state", v.state, true);
        s.done();
        n.sriov.push_back(v);
    });
    o.each("vnic", 8, [&](const json& e, const std::string& p) {
        Obj s(e, p);
        VnicSide v;
        s.num("function", v.function, true);
        s.flag("enabled", v.enabled);
        s.text("name", v.name, 40); // longer than the field, to show the bound
        s.num("outer_vlan", v.outer_vlan);
        s.num("min_bandwidth", v.min_bandwidth);
        s.num("max_bandwidth", v.max_bandwidth);
        s.done();
        n.vnic.push_back(v);
    });
    // At most 1024 records; only region is required.
    o.each("erased", 1024, [&](const json& e, const std::string& p) {
        Obj s(e, p);
        Erased v;
        s.num("region", v.region, true);
        s.flag("nic", v.nic);
        s.num("function", v.function);
        s.num("port", v.port);
        s.done();
        n.erased.push_back(v);
    });
    // object() marks the key as read. An absent key passes an empty object, so parse_extfat sets
    // only its defaults.
    const json* extfat = o.object("extfat");
    n.extfat = parse_extfat(extfat ? *extfat : json::object(), o.at("extfat"));
    o.done();
    return n;
}

json port_side_json(const PortSide& p) {
    json j = {{"port", p.port},
              {"enabled", p.enabled},
              {"speed_code", p.speed_code},
              {"link_speed", p.link_speed},
              {"active_port", p.active_port},
              {"phy_type", p.phy_type},
              {"interface_type", p.interface_type},
              {"phy_valid", p.phy_valid},
              {"an_speeds", p.an_speeds},
              {"force_speeds", p.force_speeds},
              {"configured_speed", p.configured_speed},
              {"dac_length", p.dac_length},
              {"dcbx", p.dcbx}};
    // A zero name means none, matching a fixture that gave no name.
    if (p.name != 0) j["name"] = std::string(1, p.name);
    return j;
}

// The MACs are written in the colon form Obj::mac reads back.
json ncsi_block_json(const NcsiBlock& b) {
    return {{"port_swap", b.port_swap},
            {"port0_mac", mac_text(b.port0_mac)},
            {"port1_mac", mac_text(b.port1_mac)},
            {"wol0", b.wol0},
            {"wol1", b.wol1},
            {"vlan", b.vlan}};
}

json sriov_json(const std::vector<SriovSide>& s) {
    json out = json::array();
    for (const SriovSide& v : s)
        out.push_back({{"function", v.function}, {"state", v.state}});
    return out;
}

json erased_json(const std::vector<Erased>& e) {
    json out = json::array();
    for (const Erased& v : e)
        out.push_back(
            {{"region", v.region}, {"nic", v.nic}, {"function", v.function}, {"port", v.port}});
    return out;
}

// uart and ram settings are written for every module, even when they hold only defaults.
json extfat_json(const ExtFatSide& x) {
    json modules = json::array();
    for (const ExtFatModule& m : x.modules)
        modules.push_back({{"id", m.id},
                           {"name", m.name},
                           {"uart", settings_json(m.modes[0])},
                           {"ram", settings_json(m.modes[1])}});
    return {{"supported", x.supported},
            {"max_log_entries", x.max_log_entries},
            {"log_entry_size", x.log_entry_size},
            {"logging_type", x.logging_type},
            {"max_functions", x.max_functions},
            {"max_ports", x.max_ports},
            {"modes", x.modes},
            {"modules", std::move(modules)},
            {"module_count_extra", x.module_count_extra},
            {"string_table", x.string_table},
            {"accept_set", x.accept_set},
            {"log_entries", x.log_entries},
            {"snapshot_mode", x.snapshot_mode}};
}

} // namespace kxemu
