// kxemu-fixture-gen: writes a large emulator fixture for start-up and
// memory benchmarks, too big to keep in the tree as JSON.
//
//   kxemu-fixture-gen OUTPUT [ADAPTERS PORTS TARGETS SESSIONS]
//
// Defaults: 16 KX3 adapters of 4 iSCSI ports each, the first 8 of them with
// 4 NIC functions too (the NIC driver describes 8 devices), and on every
// port's first logical HBA 128 targets and 64 open sessions, one to each of
// the first targets, each with a few LUNs and live statistics (more sessions
// than targets go round the targets again: a host scaled past the targets a
// logical HBA holds); each adapter
// with 512 event log entries and NC-SI active.
#include "emulator/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;

constexpr const char* kUsage =
    "usage: kxemu-fixture-gen OUTPUT [ADAPTERS PORTS TARGETS SESSIONS]\n"
    "Writes an emulator fixture of ADAPTERS KX3 adapters (default 16, at most 16) with\n"
    "PORTS iSCSI ports each (default 4, at most 4), TARGETS targets (default 128) and\n"
    "SESSIONS open sessions (default 64, at most 8 x TARGETS; session n goes to target\n"
    "n mod TARGETS) on every port.\n";

constexpr unsigned kMaxAdapters = 16;
constexpr unsigned kMaxPorts = 4;
constexpr unsigned kMaxNicAdapters = 8;
constexpr unsigned kMaxTargets = 1024;
// A port holds at most 128 targets: 8 sessions a target make the 65,536
// sessions of 16 adapters of 4 ports.
constexpr unsigned kMaxSessionsPerTarget = 8;
constexpr unsigned kLunsPerSession = 4;
constexpr unsigned kEventsPerAdapter = 512;

std::string hex2(unsigned v) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", v & 0xFF);
    return b;
}

std::string mac(unsigned adapter, unsigned fn) {
    return "00:0e:1e:" + hex2(adapter) + ":00:" + hex2(fn);
}

std::string ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
           std::to_string(d);
}

json logical_hba(unsigned adapter, unsigned port, unsigned targets, unsigned sessions) {
    const unsigned net = adapter * kMaxPorts + port; // one /16 a port: 10.<net>.x.y
    const std::string initiator = "iqn.1995-05.com.korvex:" + hex2(adapter) + "-" + hex2(port);
    json l = {{"initiator_name", initiator}, {"initiator_alias", "bench-" + std::to_string(net)}};
    json& ts = l["targets"] = json::array();
    for (unsigned t = 0; t < targets; ++t)
        ts.push_back({{"id", t + 1},
                      {"name", "iqn.2010-01.com.storage:bench-" + std::to_string(t)},
                      {"alias", "bench-" + std::to_string(t)},
                      {"portal_groups",
                       {{{"tag", 1},
                         {"portals", {{{"address", ip(10, net, 1 + t / 250, 1 + t % 250)}}}}}}}});
    json& ss = l["sessions"] = json::array();
    for (unsigned s = 0, t = 0; s < sessions; ++s, t = s % targets)
        ss.push_back({{"handle", (net << 16) | (s + 1)},
                      {"state", "open"},
                      {"isid_qualifier", s + 1},
                      {"tsih", s + 1},
                      {"target", "iqn.2010-01.com.storage:bench-" + std::to_string(t)},
                      {"lun_count", kLunsPerSession},
                      {"connections",
                       {{{"id", 1},
                         {"source", ip(10, net, 0, 10)},
                         {"source_port", 49152 + s},
                         {"destination", ip(10, net, 1 + t / 250, 1 + t % 250)}}}},
                      {"stats",
                       {{"target_alias", "bench-" + std::to_string(t)},
                        {"cmd_pdus", 1000 + s},
                        {"rsp_pdus", 1000 + s},
                        {"tx_octets", 1u << 20},
                        {"rx_octets", 1u << 21}}}});
    return json::array({l});
}

json adapter(unsigned a, unsigned ports, unsigned targets, unsigned sessions) {
    json ad = {{"family", "KX3"},
               {"pci_device_id", "0x0712"},
               {"subsys_vendor_id", "0x10df"},
               {"subsys_device_id", "0xe722"},
               {"bus", 16 + a},
               {"device", 0},
               {"model", "KX3-4P10G"},
               {"serial", "KX3B" + std::to_string(100000 + a)},
               {"description", "Korvex KX3 10Gb CNA"},
               {"supported_modes", 17},
               {"temperature", 40 + a},
               {"firmware", {{"active", "4.6.198.0"}, {"flash", "4.6.198.0"}}}};
    json& is = ad["iscsi_functions"] = json::array();
    for (unsigned p = 0; p < ports; ++p)
        is.push_back({{"function", 4 + p},
                      {"device_index", a * kMaxPorts + p},
                      {"host_adapter_name", "vmhba" + std::to_string(64 + a * kMaxPorts + p)},
                      {"physical_port", p},
                      {"mac", mac(a, 4 + p)},
                      {"config_signature", 3},
                      {"driver_version", "4.6.198.0"},
                      {"logical_hbas", logical_hba(a, p, targets, sessions)},
                      {"tcpip",
                       {{"interface_id", 1},
                        {"address", ip(10, a * kMaxPorts + p, 0, 10)},
                        {"mask", "255.255.0.0"}}}});
    if (a < kMaxNicAdapters) {
        json& nic = ad["nic_functions"] = json::array();
        for (unsigned p = 0; p < ports; ++p)
            nic.push_back({{"function", p},
                           {"ifname", "vmnic" + std::to_string(a * kMaxPorts + p)},
                           {"physical_port", p},
                           {"mac", mac(a, p)},
                           {"driver_version", "4.6.198.0"}});
    }
    // A busy event log and NC-SI on every adapter, for the NIC side's start-up.
    ad["nic_side"] = {{"event_generated", kEventsPerAdapter}, {"ncsi", {{"state", 1}}}};
    return ad;
}

bool number(const char* text, unsigned max, unsigned& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > max) return false;
    out = static_cast<unsigned>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    unsigned adapters = kMaxAdapters, ports = kMaxPorts, targets = 128, sessions = 64;
    if ((argc != 2 && argc != 6) || argv[1][0] == '-' ||
        (argc == 6 &&
         (!number(argv[2], kMaxAdapters, adapters) || !number(argv[3], kMaxPorts, ports) ||
          !number(argv[4], kMaxTargets, targets) ||
          !number(argv[5], targets * kMaxSessionsPerTarget, sessions)))) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    json doc = {{"comment", "Generated by kxemu-fixture-gen: " + std::to_string(adapters) +
                                " adapters, " + std::to_string(ports) + " ports each, " +
                                std::to_string(targets) + " targets and " +
                                std::to_string(sessions) + " sessions per logical HBA."},
                {"host", {{"issue_net", "VMware ESXi 5.1.0 build-799733"}}},
                {"adapters", json::array()}};
    for (unsigned a = 0; a < adapters; ++a)
        doc["adapters"].push_back(adapter(a, ports, targets, sessions));
    try {
        kxemu::parse_fixture(doc); // never write a fixture the emulator would refuse
    } catch (const kxemu::FixtureError& e) {
        std::fprintf(stderr, "kxemu-fixture-gen: %s\n", e.what());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::trunc);
    out << doc.dump() << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "kxemu-fixture-gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
