// Both MIBs end to end, value by value: a private snmpd, the agent and the
// adapter emulator, read back with the real Net-SNMP tools by the names of
// the MIB modules. The expected values are the emulator fixture's own
// (emulator/fixtures/two_adapters.json, or a generated host), so a cell that
// reads the wrong property, the wrong row or a default shows here.
#include "harness.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using it::SnmpHarness;

const std::string kTwoAdapters = std::string(KXEMU_FIXTURES) + "/two_adapters.json";
// Pointers into the two-adapter fixture: the logical HBAs of its two ports.
const std::string kPort0 = "/adapters/0/iscsi_functions/0/logical_hbas/0";
const std::string kPort1 = "/adapters/0/iscsi_functions/1/logical_hbas/0";

// "name.index" -> "TYPE: value", as the tools print them with the modules
// loaded (-Os: object name and index; -OU: no units).
using Cells = std::map<std::string, std::string>;

Cells parse(const std::string& out) {
    Cells cells;
    std::stringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 3);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        cells[line.substr(0, eq)] = value;
    }
    return cells;
}

it::CommandResult named(const SnmpHarness& h, const std::string& tool,
                        const std::vector<std::string>& args) {
    std::vector<std::string> all{"-M",  RAVADE_MIB_DIR, "-m", "ISCSI-MIB:IPS-AUTH-MIB",
                                 "-Os", "-OU"};
    all.insert(all.end(), args.begin(), args.end());
    return h.tool(tool, all);
}

Cells walk(const SnmpHarness& h, const std::string& subtree) {
    auto r = named(h, "snmpbulkwalk", {subtree});
    EXPECT_EQ(r.status, 0) << r.err;
    return parse(r.out);
}

Cells walk_both(const SnmpHarness& h) {
    Cells a = walk(h, "IPS-AUTH-MIB::ipsAuthMibModule");
    Cells b = walk(h, "ISCSI-MIB::iscsiMibModule");
    a.insert(b.begin(), b.end());
    return a;
}

std::string get(const SnmpHarness& h, const std::string& name) {
    auto r = named(h, "snmpget", {name});
    Cells c = parse(r.out);
    return c.empty() ? r.out + r.err : c.begin()->second;
}

struct Host {
    SnmpHarness h;
    explicit Host(SnmpHarness::Options o) : h(std::move(o)) {
        h.start_emulator();
        h.start_master();
        h.start_agent();
    }
    static SnmpHarness::Options options(const std::string& fixture,
                                        std::map<std::string, std::string> env = {}) {
        SnmpHarness::Options o;
        o.fixture = fixture;
        o.agent_env = std::move(env);
        return o;
    }
};

// Every cell the fixture determines, by object and index. Indexes: the two
// ports are instances 1 and 2; their targets are identities 1..3 and 4 (the
// target reported under two IDs is one), their sessions 1..3 and 4 (the
// closed session included): indexes count across instances.
TEST(MibValues, WalksAnswerTheFixturesValues) {
    Host host(Host::options(kTwoAdapters));
    ASSERT_TRUE(host.h.wait_registered());
    Cells cells = walk_both(host.h);

    const std::map<std::string, std::string> expected = {
        // Instances: the logical HBAs' statistics and names.
        {"iscsiInstSessionNumber.1", "Gauge32: 3"},
        {"iscsiInstSessionNumber.2", "Gauge32: 1"},
        {"iscsiInstSsnFailures.1", "Counter32: 2"},
        {"iscsiInstSsnDigestErrors.1", "Counter32: 1"},
        {"iscsiInstSsnCxnTimeoutErrors.1", "Counter32: 1"},
        {"iscsiInstSsnFormatErrors.1", "Counter32: 0"},
        {"iscsiInstLastSsnRmtNodeName.1", "STRING: iqn.2010-01.com.storage:disk2"},
        {"iscsiPortalAddrType.1.1", "INTEGER: ipv4(1)"},
        {"iscsiPortalAddr.1.1", "Hex-STRING: 0A 0A 01 0A"},
        {"iscsiPortalAddr.2.1", "Hex-STRING: 0A 0A 03 0F"},
        {"iscsiNodeName.1.1", "STRING: iqn.1995-05.com.korvex:00-0e-1e-a0-00-02"},
        {"iscsiNodeName.2.1", "STRING: iqn.1995-05.com.korvex:00-0e-1e-a0-00-03"},
        {"iscsiNodeAlias.2.1", "STRING: esx-a-port1"},
        {"iscsiIntrLoginFailures.1.1", "Counter32: 3"},
        {"iscsiIntrLastFailureType.1.1", "OID: iscsiIntrLoginAuthenticateFails.1.1"},
        {"iscsiIntrLastTgtFailureName.1.1", "STRING: iqn.2010-01.com.storage:disk2"},
        {"iscsiIntrLastTgtFailureAddrType.1.1", "INTEGER: ipv4(1)"},
        {"iscsiIntrLastTgtFailureAddr.1.1", "Hex-STRING: 0A 0A 02 15"},
        {"iscsiIntrLastTgtFailureAddrType.2.1", "INTEGER: unknown(0)"},
        {"iscsiIntrLoginAcceptRsps.1.1", "Counter32: 17"},
        {"iscsiIntrLoginOtherFailRsps.1.1", "Counter32: 1"},
        {"iscsiIntrLoginAuthFailRsps.1.1", "Counter32: 2"},
        {"iscsiIntrLoginAuthenticateFails.1.1", "Counter32: 2"},
        {"iscsiIntrLogoutNormals.1.1", "Counter32: 9"},
        {"iscsiIntrLogoutOthers.1.1", "Counter32: 1"},
        // Targets: one identity each, named, addressed by their first portal.
        {"ipsAuthIdentName.1.1.1", "STRING: iqn.2010-01.com.storage:disk1"},
        {"ipsAuthIdentName.1.2.1", "STRING: iqn.2010-01.com.storage:disk2"},
        {"ipsAuthIdentName.1.3.1", "STRING: iqn.2010-01.com.storage:archive"},
        {"ipsAuthIdentName.2.4.1", "STRING: iqn.2010-01.com.storage:db"},
        {"ipsAuthIdentAddrType.1.2.1", "INTEGER: ipV4(1)"},
        {"ipsAuthIdentAddrStart.1.2.1", "Hex-STRING: 0A 0A 01 15"},
        {"ipsAuthIdentAddrEnd.1.2.1", "Hex-STRING: 0A 0A 01 15"},
        {"ipsAuthIdentAddrStart.2.4.1", "Hex-STRING: 0A 0A 03 14"},
        {"iscsiIntrAuthIdentity.2.1.4", "OID: ipsAuthIdentName.2.4.1"},
        // Sessions: their target, identity, negotiated options and counters.
        {"iscsiSsnTargetName.1.1.1", "STRING: iqn.2010-01.com.storage:disk1"},
        {"iscsiSsnTargetName.1.1.2", "STRING: iqn.2010-01.com.storage:disk2"},
        {"iscsiSsnTargetName.1.1.3", "STRING: iqn.2010-01.com.storage:disk2"},
        {"iscsiSsnTargetName.2.1.4", "STRING: iqn.2010-01.com.storage:db"},
        {"iscsiSsnAuthIdentity.1.1.2", "OID: ipsAuthIdentName.1.2.1"},
        {"iscsiSsnAuthIdentity.2.1.4", "OID: ipsAuthIdentName.2.4.1"},
        {"iscsiSsnTSIH.1.1.1", "Gauge32: 12"},
        {"iscsiSsnTSIH.1.1.2", "Gauge32: 13"},
        {"iscsiSsnTSIH.2.1.4", "Gauge32: 21"}, // a session of two connections
        {"iscsiSsnISID.1.1.2", "Hex-STRING: 40 00 01 37 00 02"},
        {"iscsiSsnISID.2.1.4", "Hex-STRING: 40 00 01 37 00 01"},
        {"iscsiSsnTargetAlias.1.1.1", "STRING: disk1"},
        {"iscsiSsnTargetAlias.2.1.4", "STRING: db"},
        {"iscsiSsnInitiatorAlias.2.1.4", "STRING: esx-a-port1"},
        {"iscsiSsnInitialR2T.1.1.2", "INTEGER: true(1)"},
        {"iscsiSsnImmediateData.1.1.2", "INTEGER: false(2)"},
        {"iscsiSsnImmediateData.1.1.1", "INTEGER: true(1)"},
        {"iscsiSsnFirstBurstLength.1.1.2", "Gauge32: 65536"}, // "Irrelevant"
        {"iscsiSsnMaxBurstLength.1.1.2", "Gauge32: 1048576"},
        {"iscsiSsnErrorRecoveryLevel.1.1.2", "Gauge32: 1"},
        {"iscsiSsnConnectionNumber.1.1.1", "Gauge32: 1"},
        {"iscsiSsnCmdPDUs.1.1.1", "Counter32: 1200"},
        {"iscsiSsnRspPDUs.1.1.1", "Counter32: 1198"},
        {"iscsiSsnTxDataOctets.1.1.1", "Counter64: 5000000000"},
        {"iscsiSsnLCTxDataOctets.1.1.1", "Counter32: 705032704"}, // its low 32 bits
        {"iscsiSsnRxDataOctets.1.1.1", "Counter64: 7340032"},
        {"iscsiSsnLCRxDataOctets.1.1.1", "Counter32: 7340032"},
        {"iscsiSsnCmdPDUs.1.1.2", "Counter32: 50"},
        {"iscsiSsnTxDataOctets.1.1.2", "Counter64: 4096"},
        {"iscsiSsnCmdPDUs.2.1.4", "Counter32: 7"},
        // Connections: addresses, ports, state and negotiated options.
        {"iscsiCxnState.1.1.1.1", "INTEGER: full(2)"},
        {"iscsiCxnState.1.1.3.1", "INTEGER: logout(3)"},
        {"iscsiCxnAddrType.1.1.1.1", "INTEGER: ipv4(1)"},
        {"iscsiCxnLocalAddr.1.1.1.1", "Hex-STRING: 0A 0A 01 0A"},
        {"iscsiCxnLocalPort.1.1.1.1", "Gauge32: 49152"},
        {"iscsiCxnRemoteAddr.1.1.1.1", "Hex-STRING: 0A 0A 01 14"},
        {"iscsiCxnRemotePort.1.1.1.1", "Gauge32: 3260"},
        {"iscsiCxnLocalPort.1.1.2.1", "Gauge32: 49153"},
        {"iscsiCxnRemoteAddr.1.1.2.1", "Hex-STRING: 0A 0A 01 15"},
        {"iscsiCxnHeaderIntegrity.1.1.2.1", "INTEGER: crc32c(4)"},
        {"iscsiCxnDataIntegrity.1.1.2.1", "INTEGER: noDigest(3)"},
        {"iscsiCxnMaxXmitDataSegLength.1.1.2.1", "Gauge32: 8192"},
        {"iscsiCxnMaxRecvDataSegLength.1.1.2.1", "Gauge32: 262144"}, // negotiated
        {"iscsiCxnRemoteAddr.1.1.3.1", "Hex-STRING: 0A 0A 02 15"},
        {"iscsiCxnLocalAddr.2.1.4.1", "Hex-STRING: 0A 0A 03 0F"},
        {"iscsiCxnLocalPort.2.1.4.1", "Gauge32: 50000"},
        {"iscsiCxnRemoteAddr.2.1.4.1", "Hex-STRING: 0A 0A 03 14"},
    };
    for (const auto& [name, value] : expected) {
        auto it = cells.find(name);
        if (it == cells.end())
            ADD_FAILURE() << name << " not served";
        else
            EXPECT_EQ(it->second, value) << name;
    }
    // Cells the MIB has no value for are skipped, not made up: the closed
    // session's TSIH 0 is outside 1..65535; a target without CHAP has no
    // CHAP credential row; the second port has no login failure address.
    // Connection ID 0 is a valid iSCSI CID that iscsiCxnCid (1..65535) cannot
    // carry: that one cell is skipped while the rest of its row is served.
    for (const char* absent : {"iscsiSsnTSIH.1.1.3", "ipsAuthCredChapUserName.1.1.1",
                               "iscsiSsnTargetName.2.1.1", "iscsiCxnCid.1.1.1.1"})
        EXPECT_EQ(cells.count(absent), 0u) << absent;
    EXPECT_EQ(cells["iscsiIntrLastTgtFailureAddr.2.1"], "\"\"");
}

// A target configured for mutual CHAP by another management process before
// the agent starts: its credential says CHAP and has a CHAP row naming the
// target's CHAP name; the other targets have neither; no secret is served.
TEST(MibValues, ChapConfiguredTargetHasItsCredentialRows) {
    SnmpHarness h(Host::options(kTwoAdapters));
    h.start_emulator();
    const std::string chap = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target1/TargetLoginOptions/"
                             "Authentication/ConfigureCHAP";
    auto configured = it::run(
        {"/bin/sh", "-c", "printf 'initsecret12\\ntargetsecret3\\n' | \"$0\" \"$@\"", ZOTACTL_BIN,
         "do", chap, "AuthenticationMethod=Mutual CHAP", "InitiatorCHAPName=esx-a",
         "InitiatorSecret=-", "TargetCHAPName=array", "TargetSecret=-"},
        h.agent_env());
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    h.start_master();
    h.start_agent();
    ASSERT_TRUE(h.wait_registered());

    auto all = named(h, "snmpbulkwalk", {"IPS-AUTH-MIB::ipsAuthMibModule"});
    ASSERT_EQ(all.status, 0) << all.err;
    Cells cells = parse(all.out);
    // Target1 (disk2) is identity 2 of instance 1.
    EXPECT_EQ(cells["ipsAuthIdentName.1.2.1"], "STRING: iqn.2010-01.com.storage:disk2");
    EXPECT_EQ(cells["ipsAuthCredAuthMethod.1.2.1"], "OID: ipsAuthMethodChap");
    EXPECT_EQ(cells["ipsAuthCredChapUserName.1.2.1"], "STRING: array");
    EXPECT_EQ(cells["ipsAuthCredChapRowStatus.1.2.1"], "INTEGER: active(1)");
    for (const char* other : {"1.1.1", "1.3.1", "2.4.1"}) {
        EXPECT_EQ(cells[std::string("ipsAuthCredAuthMethod.") + other], "OID: ipsAuthMethodNone")
            << other;
        EXPECT_EQ(cells.count(std::string("ipsAuthCredChapUserName.") + other), 0u) << other;
    }
    for (const char* secret : {"initsecret12", "targetsecret3"})
        EXPECT_EQ(all.out.find(secret), std::string::npos) << secret;
}

// CHAP configured by another process while the agent runs shows within a
// refresh, and its removal as well.
TEST(MibValues, ChapChangedByAnotherProcessShowsInALaterWalk) {
    Host host(Host::options(kTwoAdapters, {{"RAVADE_REFRESH_INTERVAL", "1"}}));
    ASSERT_TRUE(host.h.wait_registered());
    const std::string method = "IPS-AUTH-MIB::ipsAuthCredAuthMethod.1.2.1";
    ASSERT_EQ(get(host.h, method), "OID: ipsAuthMethodNone");
    const std::string auth =
        "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target1/TargetLoginOptions/Authentication/";
    auto configured = it::run(
        {"/bin/sh", "-c", "printf 'initsecret12\\ntargetsecret3\\n' | \"$0\" \"$@\"", ZOTACTL_BIN,
         "do", auth + "ConfigureCHAP", "AuthenticationMethod=Mutual CHAP",
         "InitiatorCHAPName=esx-a", "InitiatorSecret=-", "TargetCHAPName=array", "TargetSecret=-"},
        host.h.agent_env());
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    std::string now;
    EXPECT_TRUE(it::wait_until([&] {
        now = get(host.h, method);
        return now == "OID: ipsAuthMethodChap";
    })) << now;
    EXPECT_EQ(get(host.h, "IPS-AUTH-MIB::ipsAuthCredChapUserName.1.2.1"), "STRING: array");

    auto deleted = it::run({ZOTACTL_BIN, "do", auth + "DeleteCHAP"}, host.h.agent_env());
    ASSERT_EQ(deleted.status, 0) << deleted.out << deleted.err;
    EXPECT_TRUE(it::wait_until([&] {
        now = get(host.h, method);
        return now == "OID: ipsAuthMethodNone";
    })) << now;
}

// A generated host of 100 sessions on one instance: every session row and
// its connection row present, each row's cells from the same session.
TEST(MibValues, HundredSessionsAllServedAndConsistent) {
    std::string fixture = it::fs::temp_directory_path() / "ravade-it-100-sessions.json";
    auto gen = it::run({KXEMU_FIXTURE_GEN_BIN, fixture, "1", "1", "100", "100"});
    ASSERT_EQ(gen.status, 0) << gen.err;
    Host host(Host::options(fixture));
    ASSERT_TRUE(host.h.wait_registered());
    Cells cells = walk(host.h, "ISCSI-MIB::iscsiSessionAttributesTable");
    Cells more = walk(host.h, "ISCSI-MIB::iscsiSessionStatsTable");
    cells.insert(more.begin(), more.end());
    more = walk(host.h, "ISCSI-MIB::iscsiCxnLocalPort");
    cells.insert(more.begin(), more.end());
    more = walk(host.h, "IPS-AUTH-MIB::ipsAuthIdentName");
    cells.insert(more.begin(), more.end());
    it::fs::remove(fixture);

    EXPECT_EQ(get(host.h, "ISCSI-MIB::iscsiInstSessionNumber.1"), "Gauge32: 100");
    // The generator's session n goes to target bench-n, with TSIH n + 1,
    // n + 1000 command PDUs and source port 49152 + n.
    const std::string prefix = "STRING: iqn.2010-01.com.storage:bench-";
    std::set<int> seen;
    for (int index = 1; index <= 100; ++index) {
        std::string row = "1.1." + std::to_string(index);
        SCOPED_TRACE("session " + row);
        const std::string& target = cells["iscsiSsnTargetName." + row];
        ASSERT_EQ(target.rfind(prefix, 0), 0u) << target;
        int n = std::stoi(target.substr(prefix.size()));
        EXPECT_TRUE(seen.insert(n).second) << "two rows for session " << n;
        EXPECT_EQ(cells["iscsiSsnTSIH." + row], "Gauge32: " + std::to_string(n + 1));
        EXPECT_EQ(cells["iscsiSsnCmdPDUs." + row], "Counter32: " + std::to_string(n + 1000));
        EXPECT_EQ(cells["iscsiCxnLocalPort." + row + ".1"],
                  "Gauge32: " + std::to_string(49152 + n));
        // The session's identity row names its own target.
        std::string identity = cells["iscsiSsnAuthIdentity." + row];
        ASSERT_EQ(identity.rfind("OID: ", 0), 0u) << identity;
        EXPECT_EQ(cells[identity.substr(5)], target) << identity;
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(cells.count("iscsiSsnTargetName.1.1.101"), 0u);
}

// A failing firmware read: counters answer their last good value (a fallback
// 0 would read as a wrap), other columns their fallback; both come back when
// the firmware answers again.
TEST(MibValues, FirmwareFailureKeepsCountersAndAnswersTheOthersFallback) {
    // Every build reads the firmware (no coherence window).
    Host host(Host::options(kTwoAdapters,
                            {{"RAVADE_COHERENCE_MS", "0"}, {"RAVADE_REFRESH_INTERVAL", "1"}}));
    ASSERT_TRUE(host.h.wait_registered());
    const std::string digest = "ISCSI-MIB::iscsiInstSsnDigestErrors.1";
    const std::string name = "ISCSI-MIB::iscsiInstLastSsnRmtNodeName.1";
    const std::string pdus = "ISCSI-MIB::iscsiSsnCmdPDUs.1.1.1";
    ASSERT_EQ(get(host.h, digest), "Counter32: 1");
    ASSERT_EQ(get(host.h, name), "STRING: iqn.2010-01.com.storage:disk2");
    ASSERT_EQ(get(host.h, pdus), "Counter32: 1200");

    // Initiator statistics (subsystem 6, opcode 46) and session statistics
    // (opcode 48) fail with status 1.
    ASSERT_EQ(host.h.emulator_control({"force", "6", "46", "1", "0"}).status, 0);
    ASSERT_EQ(host.h.emulator_control({"force", "6", "48", "1", "0"}).status, 0);
    std::string now;
    EXPECT_TRUE(it::wait_until([&] { return (now = get(host.h, name)) == "STRING:"; })) << now;
    EXPECT_EQ(get(host.h, digest), "Counter32: 1");
    EXPECT_EQ(get(host.h, pdus), "Counter32: 1200");

    ASSERT_EQ(host.h.emulator_control({"unforce", "6", "46"}).status, 0);
    ASSERT_EQ(host.h.emulator_control({"unforce", "6", "48"}).status, 0);
    EXPECT_TRUE(it::wait_until([&] {
        return (now = get(host.h, name)) == "STRING: iqn.2010-01.com.storage:disk2";
    })) << now;
    EXPECT_EQ(get(host.h, digest), "Counter32: 1");
    EXPECT_EQ(get(host.h, pdus), "Counter32: 1200");
}

// A session made on the adapter appears in a later walk under a new index;
// a session that ends disappears, and every other row keeps its index.
TEST(MibValues, SessionsMadeAndEndedOnTheAdapterShowInTheNextWalks) {
    Host host(Host::options(kTwoAdapters, {{"RAVADE_REFRESH_INTERVAL", "1"}}));
    ASSERT_TRUE(host.h.wait_registered());
    const std::string column = "ISCSI-MIB::iscsiSsnTargetName";
    Cells before = walk(host.h, column);
    ASSERT_EQ(before.size(), 4u);

    auto added = host.h.emulator_control(
        {"add", kPort1 + "/sessions/-",
         R"({"handle":131074,"state":"open","isid_qualifier":2,"tsih":22,)"
         R"("target":"iqn.2010-01.com.storage:db","connections":[{"id":3,"cid":1,)"
         R"("source":"10.10.3.15","source_port":50002,"destination":"10.10.3.20",)"
         R"("destination_port":3260}],"stats":{"target_alias":"db","cmd_pdus":3}})"});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    Cells now;
    EXPECT_TRUE(it::wait_until([&] {
        now = walk(host.h, column);
        return now.size() == 5;
    })) << now.size();
    for (const auto& [name, value] : before)
        EXPECT_EQ(now[name], value) << name;
    EXPECT_EQ(now["iscsiSsnTargetName.2.1.5"], "STRING: iqn.2010-01.com.storage:db");
    EXPECT_EQ(get(host.h, "ISCSI-MIB::iscsiSsnTSIH.2.1.5"), "Gauge32: 22");
    EXPECT_EQ(get(host.h, "ISCSI-MIB::iscsiCxnLocalPort.2.1.5.1"), "Gauge32: 50002");
    EXPECT_EQ(get(host.h, "ISCSI-MIB::iscsiCxnCid.2.1.5.1"), "Gauge32: 1");

    // The first port's first session (index 1) ends.
    auto dropped = host.h.emulator_control({"drop", kPort0 + "/sessions/0"});
    ASSERT_EQ(dropped.status, 0) << dropped.out << dropped.err;
    EXPECT_TRUE(it::wait_until([&] {
        now = walk(host.h, column);
        return now.size() == 4;
    })) << now.size();
    EXPECT_EQ(now.count("iscsiSsnTargetName.1.1.1"), 0u);
    for (const char* kept :
         {"iscsiSsnTargetName.1.1.2", "iscsiSsnTargetName.1.1.3", "iscsiSsnTargetName.2.1.4"})
        EXPECT_EQ(now[kept], before[kept]) << kept;
    EXPECT_EQ(now["iscsiSsnTargetName.2.1.5"], "STRING: iqn.2010-01.com.storage:db");
    EXPECT_EQ(walk(host.h, "ISCSI-MIB::iscsiCxnLocalPort").count("iscsiCxnLocalPort.1.1.1.1"), 0u);
}

} // namespace
