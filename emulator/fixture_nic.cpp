#include "emulator/fixture_nic.h"

#include "emulator/fixture_reader.h"

#include <cstdio>

namespace kxemu {
namespace {

using nlohmann::json;

EventEntry parse_event(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"code", "time_stamp", "sequence", "severity", "args", "text"});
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
    return e;
}

PortSide parse_port(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"port", "enabled", "speed_code", "link_speed", "active_port", "phy_type",
            "interface_type", "phy_valid", "an_speeds", "force_speeds", "configured_speed",
            "dac_length", "name", "dcbx"});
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
    o.text("name", name, 1);
    if (!name.empty()) p.name = name[0];
    return p;
}

NcsiBlock parse_block(const json& j, const std::string& path) {
    Obj o(j, path);
    o.only({"port_swap", "port0_mac", "port1_mac", "wol0", "wol1", "vlan"});
    NcsiBlock b;
    o.flag("port_swap", b.port_swap);
    o.mac("port0_mac", b.port0_mac);
    o.mac("port1_mac", b.port1_mac);
    o.num("wol0", b.wol0);
    o.num("wol1", b.wol1);
    o.num("vlan", b.vlan);
    return b;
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
    o.only({"event_log", "event_generated", "event_count_extra", "ports", "ncsi",
            "profile_commands", "sriov", "erased"});
    NicSide n;
    o.each("event_log", kMaxEventEntries,
           [&](const json& e, const std::string& p) { n.event_log.push_back(parse_event(e, p)); });
    o.num("event_generated", n.event_generated);
    if (n.event_generated > kMaxEventEntries)
        Obj::fail(o.at("event_generated"), "must not exceed " + std::to_string(kMaxEventEntries));
    o.num("event_count_extra", n.event_count_extra);
    o.each("ports", 4,
           [&](const json& e, const std::string& p) { n.ports.push_back(parse_port(e, p)); });
    if (const json* nc = o.object("ncsi")) {
        Obj c(*nc, o.at("ncsi"));
        c.only({"state", "handshake", "static", "dynamic", "version"});
        c.num("state", n.ncsi.state);
        c.num("handshake", n.ncsi.handshake);
        if (const json* b = c.object("static")) n.ncsi.fixed = parse_block(*b, c.at("static"));
        if (const json* b = c.object("dynamic")) n.ncsi.dynamic = parse_block(*b, c.at("dynamic"));
        c.text("version", n.ncsi.version, 31);
    }
    o.flag("profile_commands", n.profile_commands);
    o.each("sriov", 8, [&](const json& e, const std::string& p) {
        Obj s(e, p);
        s.only({"function", "state"});
        SriovSide v;
        s.num("function", v.function, true);
        s.num("state", v.state, true);
        n.sriov.push_back(v);
    });
    o.each("erased", 1024, [&](const json& e, const std::string& p) {
        Obj s(e, p);
        s.only({"region", "nic", "function", "port"});
        Erased v;
        s.num("region", v.region, true);
        s.flag("nic", v.nic);
        s.num("function", v.function);
        s.num("port", v.port);
        n.erased.push_back(v);
    });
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
    if (p.name != 0) j["name"] = std::string(1, p.name);
    return j;
}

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

} // namespace kxemu
