/*
 * Walks the library's node tree once, from adapters down through iSCSI ports, logical HBAs,
 * targets and sessions. Each node's text values become the samples declared in rates.h and
 * readings.h. read_host drives the walk. Adapters, ports and flagged login options are collected
 * only for a health reading, while instance and session counters are always read. A counter group
 * counts as read only when every one of its values parses as a number, and the reading is stamped
 * with the middle of the walk's steady-clock span.
 */
#include "tools/zotactl/readings.h"

#include "tools/zotactl/library.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace zotactl {
namespace {

// A counter's text as an unsigned number of the counter's width.
template <typename T> bool number(const std::string& text, T& out) {
    // Parsing must consume the whole text, so empty text, a sign or trailing characters fail; the
    // parsed value is then cast to T.
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = static_cast<T>(v);
    return true;
}

void read_session(const Node& session, SessionSample& s) {
    s.isid = value(session, "ISID");
    s.status = value(session, "SessionStatus");
    auto stats = child(session, "iSCSISessionStatistics");
    // Without a statistics group, the session keeps its ISID and status, with counters_read false.
    if (!stats) return;
    SessionCounters& c = s.counters;
    // The && chain stops at the first value that fails to parse, leaving counters_read false and
    // the later counters as they were.
    s.counters_read = number(value(*stats, "TxDataOctetsHigh"), c.tx_octets) &&
                      number(value(*stats, "RxDataOctetsHigh"), c.rx_octets) &&
                      number(value(*stats, "CmdPdus"), c.cmd_pdus) &&
                      number(value(*stats, "RspPdus"), c.rsp_pdus) &&
                      number(value(*stats, "DigestErrors"), c.digest_errors) &&
                      number(value(*stats, "CxnTimeoutErrors"), c.cxn_timeouts);
}

void read_instance(const Node& lhba, InstanceSample& i) {
    if (auto names = child(lhba, "InitiatoriSCSIName"))
        i.initiator_name = value(*names, "InitiatoriSCSIName");
    auto stats = child(lhba, "iSCSIStatistics");
    if (!stats) return;
    // As for sessions, one counter that will not parse marks the instance unread. The last-failure
    // texts are read regardless.
    i.counters_read = number(value(*stats, "SessionDigestErrors"), i.digest_errors) &&
                      number(value(*stats, "SessionConnectionTimeout"), i.cxn_timeouts) &&
                      number(value(*stats, "LoginFailures"), i.login_failures);
    i.last_failure_time = value(*stats, "LastFailureTime");
    i.last_failure_target = value(*stats, "LastTgtFailureName");
    i.last_failure_type = value(*stats, "LastFailureType");
}

// A login options group under owner whose saved line was not applied: its
// login is refused until the options are set again.
void read_flagged(const Node& owner, const char* group, InstanceSample& i) {
    auto options = child(owner, group);
    if (!options) return;
    std::string why = value(*options, "SavedOptionsFault");
    // Only a non-empty fault text flags the group, and its path is kept so the report can name it.
    if (!why.empty()) i.flagged_options.push_back({options->path, std::move(why)});
}

AdapterSample read_adapter(const Node& korvex) {
    AdapterSample a;
    a.path = korvex.path;
    // An adapter the library could not read keeps only its path and the reason.
    a.not_read = not_read_reason(korvex);
    if (!a.not_read.empty()) return a;
    a.model = value(korvex, "ModelNumber");
    a.serial = value(korvex, "SerialNumber");
    a.active_firmware = value(korvex, "ActiveFirmwareVersion");
    a.flash_firmware = value(korvex, "FirmwareVersionOnFlash");
    a.bios = value(korvex, "BIOSVersion");
    a.boot_code = value(korvex, "BootCodeVersion");
    a.firmware_status = value(korvex, "FirmwareStatus");
    a.controller_status = value(korvex, "ControllerStatus");
    a.temperature = value(korvex, "KorvexOnDieTemperature");
    return a;
}

// The adapter's per-port group (PortDiscoveryAndConfigurationN,
// NICPhysicalHBAN, ...) whose PortNumber is number.
std::optional<Node> port_group(const Node& korvex, std::string_view prefix,
                               const std::string& number) {
    // Returns the first group under the prefix whose PortNumber text equals number, or nothing.
    for (const Node& g : instances(korvex, prefix))
        if (value(g, "PortNumber") == number) return g;
    return std::nullopt;
}

// The physical port's link, as its PHY reports it.
std::string physical_link(const Node& korvex, const std::string& number) {
    auto port = port_group(korvex, "PortDiscoveryAndConfiguration", number);
    // An empty string stands for a port with no matching group.
    return port ? value(*port, "PhysicalLinkStatus") : std::string();
}

// The iSCSI function's port; its link and speed only for a health reading.
PortSample read_port(const Node& korvex, const Node& phba, bool health) {
    PortSample p;
    p.adapter = korvex.path;
    p.path = phba.path;
    p.not_read = not_read_reason(phba);
    // An unreadable port returns with an empty number, which the instances under it then carry as
    // their port.
    if (!p.not_read.empty()) return p;
    p.number = value(phba, "PortNumber");
    // Outside a health reading only the port number is needed, so link and speed are not looked
    // up.
    if (!health) return p;
    p.link = physical_link(korvex, p.number);
    if (auto network = child(phba, "Network"))
        if (auto nic = child(*network, "NICConfiguration")) p.speed = value(*nic, "PortSpeed");
    return p;
}

// The adapter's physical ports that carry no iSCSI function (every port of a
// NIC-only adapter): link and speed through the NIC function.
void read_nic_ports(const Node& korvex, std::vector<PortSample>& ports) {
    for (const Node& g : instances(korvex, "PortDiscoveryAndConfiguration")) {
        PortSample p;
        p.adapter = korvex.path;
        p.path = g.path;
        p.number = value(g, "PortNumber");
        // Ports already recorded for this adapter through its iSCSI function are skipped, which
        // relies on read_host having pushed them first. Groups with no port number are skipped
        // too.
        bool has_iscsi = std::any_of(ports.begin(), ports.end(), [&](const PortSample& q) {
            return q.adapter == p.adapter && q.number == p.number;
        });
        if (p.number.empty() || has_iscsi) continue;
        p.link = value(g, "PhysicalLinkStatus");
        if (auto nic = port_group(korvex, "NICPhysicalHBA", p.number))
            p.speed = value(*nic, "PortSpeed");
        ports.push_back(std::move(p));
    }
}

double now_seconds() {
    // Seconds on the steady clock, whose origin is arbitrary, so only differences between readings
    // carry meaning.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HostSample read_host(bool refresh, bool health) {
    HostSample host;
    // The counters are read over the whole walk: their time is its middle.
    double start = now_seconds();
    Node root{0, 0, Kind::Group, "", "ROOT"};
    // Each adapter is walked in full before the next. Its NIC-only ports are added after its iSCSI
    // ports so read_nic_ports can tell the two apart.
    for (const Node& korvex : instances(root, "Korvex")) {
        if (health) host.adapters.push_back(read_adapter(korvex));
        for (const Node& phba : instances(korvex, "iSCSIPhysicalHBA")) {
            PortSample port = read_port(korvex, phba, health);
            if (health) host.ports.push_back(port);
            for (const Node& lhba : instances(phba, "LogicalHBA")) {
                InstanceSample inst;
                // Every session below copies this place, so a session and its instance share the
                // instance path that compute_rates matches on.
                inst.place = {korvex.name, port.number, lhba.path, lhba.name};
                if (health) {
                    read_flagged(lhba, "InitiatorLoginOptions", inst);
                    if (auto discovery = child(lhba, "Discovery"))
                        for (const Node& stp : instances(*discovery, "SendTargetPortal"))
                            read_flagged(stp, "SendTargetPortalLoginOptions", inst);
                }
                for (const Node& target : instances(lhba, "Target")) {
                    // The refresh must come before instances(target, "Session") so the list walked
                    // below is the refreshed one.
                    if (refresh) ZOTA_refresh_group(target.tag);
                    if (health) read_flagged(target, "TargetLoginOptions", inst);
                    std::string name = value(target, "TargetISCSIName");
                    for (const Node& session : instances(target, "Session")) {
                        SessionSample s;
                        s.place = inst.place;
                        s.target = name;
                        read_session(session, s);
                        host.reading.sessions.push_back(std::move(s));
                    }
                }
                read_instance(lhba, inst);
                host.reading.instances.push_back(std::move(inst));
            }
        }
        if (health) read_nic_ports(korvex, host.ports);
    }
    // Midpoint of the walk: a walk from 10.0 s to 10.4 s is stamped 10.2 s.
    host.reading.seconds = (start + now_seconds()) / 2;
    return host;
}

} // namespace zotactl
