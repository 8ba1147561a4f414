// Targets, sessions, LUNs, iSNS and the iSCSI statistics against the adapter
// emulator, on nodes built by the real schema builders: one KX3 iSCSI port
// (fixtures/iscsi_sessions.json) whose logical HBA holds four targets (one
// reported twice), open and closed sessions and an iSNS server.
#include "kxemu_harness.h"
#include "zota/backend/backend.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/iscsi/iscsi_stats.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/lock.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

using zota::walk::child;
using zota::walk::instances;

const char* const kFixture = "../../tests/unit/zota/backend/fixtures/iscsi_sessions.json";
const std::string kLhbaPath = "/adapters/0/iscsi_functions/0/logical_hbas/0";
const char* const kDisk1 = "iqn.2001-04.com.example:disk1";
const char* const kDisk2 = "iqn.2001-04.com.example:disk2";
const char* const kDisk3 = "iqn.2001-04.com.example:disk3";

struct Nodes {
    zota_node* phba = nullptr;
    zota_node* lhba = nullptr;
} nodes;

// The adapter, its port and logical HBA, as the start-up makes them.
std::uint32_t small_startup() {
    zota_node* kx = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    nodes.phba = kx ? initialize_iSCSIPhysicalHBA(kx, nullptr, nullptr, nullptr) : nullptr;
    if (!nodes.phba || !zota_set_port_record(nodes.phba, 1) ||
        set_prop_val(nodes.phba, "PortNumber", "0") < 0)
        return 1;
    nodes.lhba = initialize_LogicalHBA(nodes.phba, nullptr, nullptr, nullptr);
    return nodes.lhba ? 0 : 1;
}

std::string cached(zota_node* group, const char* name) {
    const char* v = zota::walk::cached(group, name);
    return v ? v : "<none>";
}

std::uint32_t last_code() {
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return code;
}

// A client's read of a property: the public path, handler and all.
std::uint32_t read(zota_node* group, const char* name, std::string* out) {
    zota_node* p = internal_get_node(group, name, NODE_PROPERTY);
    char buf[kValueBytes] = {};
    std::uint32_t s = p ? ZOTA_get_property_val(group->tag, p->tag, buf, sizeof buf) : 1;
    *out = buf;
    return s;
}

class IscsiTargets : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;
    zota_cmd_addr addr;

    void SetUp() override {
        ASSERT_TRUE(emu.start(kFixture));
        kxemu_test::Kxemu::enumerate();
        nodes = {};
        zota_register_session_handlers();
        zota_schema_install();
        zota_schema_set_backend(small_startup, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        zota_clear_last_status();
        addr = zota_cmd_addr_of(nodes.lhba);
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
    }

    void load_all() {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
        ASSERT_EQ(get_all_sessions(nodes.lhba, addr, nodes.lhba), 0u);
    }
    zota_node* target(const char* name) {
        zota_lock_guard lock(zota_library_mutex());
        return find_target(nodes.lhba, name);
    }
    // Commands the emulator has answered so far.
    long served() const {
        std::string out = emu.ctl_output("stats"); // "ok commands N"
        return std::stol(out.substr(out.rfind(' ') + 1));
    }
    int set(const std::string& pointer, const std::string& json) {
        return emu.ctl("set " + kLhbaPath + pointer + " " + json);
    }
};

TEST_F(IscsiTargets, TargetReportedTwiceIsOneTargetWithTheUnionOfItsPortals) {
    zota_lock_guard lock(zota_library_mutex());
    ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
    ASSERT_EQ(instances(nodes.lhba, "Target").size(), 3u);
    zota_node* t = find_target(nodes.lhba, "IQN.2001-04.com.example:Disk1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cached(t, "TargetISCSIName"), kDisk1);
    EXPECT_EQ(cached(t, "TargetType"), "Static");
    EXPECT_EQ(cached(t, "ETO"), "45"); // the adapter's default while it has no session
    std::vector<zota_node*> portals = instances(t, "TargetPortal");
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_EQ(cached(portals[1], "TargetIPAddress"), "192.168.1.11");
    EXPECT_EQ(cached(portals[1], "PortalGroupTag"), "2");
    // A second load adds nothing. The sessions' timeout is read when it is
    // asked for (the property's handler), not by the load.
    ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
    ASSERT_EQ(get_all_sessions(nodes.lhba, addr, nodes.lhba), 0u);
    EXPECT_EQ(instances(nodes.lhba, "Target").size(), 3u);
    EXPECT_EQ(instances(t, "TargetPortal").size(), 2u);
    EXPECT_EQ(cached(t, "ETO"), "45");
    ASSERT_EQ(get_eto_prop(addr.port, addr.domain, addr.port_number, t, 0), 0u);
    EXPECT_EQ(cached(t, "ETO"), "60");
}

// A load saves every portal it adds, each once, in one rewrite of the saved
// targets; a portal whose line is there already (a target rebuilt) is not
// saved again, and then the file is not written at all.
TEST_F(IscsiTargets, LoadSavesEachNewPortalOnceAndRewritesNothingWhenAllAreSaved) {
    namespace files = zota::files;
    zota_lock_guard lock(zota_library_mutex());
    ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
    std::size_t portals = 0;
    for (zota_node* t : instances(nodes.lhba, "Target"))
        portals += instances(t, "TargetPortal").size();
    std::vector<std::string> saved;
    ASSERT_EQ(files::read_lines(files::File::SavedTargets, saved), files::Read::Ok);
    EXPECT_EQ(saved.size(), portals);
    for (const std::string& line : saved)
        EXPECT_EQ(std::count(saved.begin(), saved.end(), line), 1) << line;

    struct stat before {};
    ASSERT_EQ(::stat(files::path(files::File::SavedTargets).c_str(), &before), 0);
    ASSERT_EQ(delete_node(find_target(nodes.lhba, kDisk1)), 0u);
    ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
    ASSERT_NE(find_target(nodes.lhba, kDisk1), nullptr);
    std::vector<std::string> again;
    ASSERT_EQ(files::read_lines(files::File::SavedTargets, again), files::Read::Ok);
    EXPECT_EQ(again, saved);
    struct stat after {};
    ASSERT_EQ(::stat(files::path(files::File::SavedTargets).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // not rewritten
}

TEST_F(IscsiTargets, SessionsLoadOnceWithTheirQualifierAndOptions) {
    load_all();
    load_all(); // the ISID qualifier read back must match what the first load wrote
    zota_lock_guard lock(zota_library_mutex());
    zota_node* t = find_target(nodes.lhba, kDisk1);
    std::vector<zota_node*> sessions = instances(t, "Session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(cached(sessions[0], "ISIDQualifier"), "0001");
    EXPECT_EQ(cached(sessions[0], "ISID"), "400001370001");
    EXPECT_EQ(cached(sessions[0], "SessionStatus"), "Open");
    auto* rec = zota_record_as<zota_session_record>(sessions[0]);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->handle, 257u);
    EXPECT_EQ(rec->group_tag, 1u);
    zota_node* cxn = instances(sessions[0], "Connection").at(0);
    EXPECT_EQ(cached(cxn, "DestinationIPAddress"), "192.168.1.10");
    zota_node* cxn_opts = child(cxn, "ConnectionNegotiatedLoginOptions");
    EXPECT_EQ(cached(cxn_opts, "HeaderDigest"), "CRC32C");
    // The negotiated send length, not the schema's default of 16384.
    EXPECT_EQ(cached(cxn_opts, "MaxSendDataSegmentLength"), "8192");
    EXPECT_EQ(cached(cxn_opts, "MaxRecvDataSegmentLength"), "131072");
    EXPECT_EQ(cached(child(t, "TargetLoginOptions"), "HeaderDigest"), "CRC32C");
    EXPECT_EQ(cached(child(sessions[0], "SessionNegotiatedLoginOptions"), "MaxBurstLength"),
              "262144");
}

TEST_F(IscsiTargets, SessionWithoutItsPortalFailsTheLoad) {
    load_all();
    ASSERT_EQ(
        set("/sessions/3",
            R"({"handle":260,"target":"iqn.2001-04.com.example:disk2","isid":"400001370009","connections":[{"id":9,"destination":"192.168.1.99","destination_port":3260}]})"),
        0);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_NE(get_all_sessions(nodes.lhba, addr, nodes.lhba), 0u);
    // A target's reload answers for its own sessions only.
    EXPECT_NE(get_all_sessions(nodes.lhba, addr, find_target(nodes.lhba, kDisk2)), 0u);
    EXPECT_EQ(get_all_sessions(nodes.lhba, addr, find_target(nodes.lhba, kDisk1)), 0u);
}

TEST_F(IscsiTargets, NoSessionsLeftRemovesTheTargetsSessions) {
    load_all();
    ASSERT_EQ(set("/sessions", "[]"), 0);
    zota_lock_guard lock(zota_library_mutex());
    zota_node* t = find_target(nodes.lhba, kDisk1);
    ASSERT_EQ(get_all_sessions(nodes.lhba, addr, t), 0u);
    EXPECT_TRUE(instances(t, "Session").empty());
    EXPECT_EQ(instances(find_target(nodes.lhba, kDisk2), "Session").size(), 1u);
}

TEST_F(IscsiTargets, LunRefresh) {
    load_all();
    zota_lock_guard lock(zota_library_mutex());
    bool changed = false;
    zota_node* many = find_target(nodes.lhba, kDisk2);
    EXPECT_EQ(get_all_luns(many, &changed), 0u);
    EXPECT_EQ(instances(many, "LUN").size(), 255u);
    EXPECT_TRUE(changed);
    EXPECT_EQ(get_all_luns(many, &changed), 0u);
    EXPECT_FALSE(changed);

    zota_node* closed = find_target(nodes.lhba, kDisk3);
    EXPECT_EQ(get_all_luns(closed, &changed), 0u);
    EXPECT_TRUE(instances(closed, "LUN").empty());

    zota_node* one = find_target(nodes.lhba, kDisk1);
    ASSERT_EQ(get_all_luns(one, &changed), 0u);
    std::vector<zota_node*> luns = instances(one, "LUN");
    ASSERT_EQ(luns.size(), 3u);
    EXPECT_EQ(zota_record_as<zota_lun_record>(luns[2])->lun, 2ull << 16);
    EXPECT_EQ(zota_record_as<zota_lun_record>(luns[2])->session_handle, 257u);
    purge_nodes_within(one, "Session");
    EXPECT_EQ(get_all_luns(one, &changed), 41u);
    EXPECT_TRUE(instances(one, "LUN").empty());
}

TEST_F(IscsiTargets, SeveralSessionsStopAtTheLunLimit) {
    ASSERT_EQ(
        set("/sessions/0",
            R"({"handle":257,"target":"iqn.2001-04.com.example:disk1","isid":"400001370001","connections":[{"id":1,"destination":"192.168.1.10","destination_port":3260}],"lun_count":200})"),
        0);
    ASSERT_EQ(
        set("/sessions/3",
            R"({"handle":261,"target":"iqn.2001-04.com.example:disk1","isid":"400001370005","connections":[{"id":5,"destination":"192.168.1.11","destination_port":3260}],"lun_count":200})"),
        0);
    load_all();
    zota_lock_guard lock(zota_library_mutex());
    zota_node* t = find_target(nodes.lhba, kDisk1);
    ASSERT_EQ(instances(t, "Session").size(), 2u);
    bool changed = false;
    EXPECT_EQ(get_all_luns(t, &changed), 0u);
    EXPECT_EQ(instances(t, "LUN").size(), 255u);
    EXPECT_TRUE(changed);
}

TEST_F(IscsiTargets, IsnsServerFollowsTheDiscoveryParameters) {
    zota_lock_guard lock(zota_library_mutex());
    zota_node* isns = child(nodes.phba, "iSNS");
    ASSERT_EQ(get_all_isns(nodes.phba, 1, 0, 0, isns), 0u);
    std::vector<zota_node*> servers = instances(isns, "iSNSServer");
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(cached(servers[0], "IPAddress"), "10.0.0.50");
    EXPECT_EQ(cached(servers[0], "PortNumber"), "3205");
    // Loading the targets writes the initiator name back without losing the server.
    ASSERT_EQ(get_all_targets(nodes.lhba, addr, false), 0u);
    ASSERT_EQ(get_all_isns(nodes.phba, 1, 0, 0, isns), 0u);
    EXPECT_EQ(instances(isns, "iSNSServer").size(), 1u);

    ASSERT_EQ(set("/discovery/isns_servers", "[]"), 0);
    ASSERT_EQ(get_all_isns(nodes.phba, 1, 0, 0, isns), 0u);
    EXPECT_TRUE(instances(isns, "iSNSServer").empty());
}

TEST_F(IscsiTargets, StatisticsPropertiesReadFreshValues) {
    zota_node* stats = child(nodes.lhba, "iSCSIStatistics");
    std::string v;
    ASSERT_EQ(read(stats, "PortalCount", &v), 0u);
    EXPECT_EQ(v, "12");
    ASSERT_EQ(read(stats, "LastSessionFailureType", &v), 0u);
    EXPECT_EQ(v, "ConnectionTimeoutErrors");
    ASSERT_EQ(read(stats, "LastFailureType", &v), 0u);
    EXPECT_EQ(v, "LoginAuthenticationFailure");
    ASSERT_EQ(read(stats, "LastTgtFailureAddr", &v), 0u);
    EXPECT_EQ(v, "192.168.1.20");
    ASSERT_EQ(set("/initiator_stats/session_count", "8"), 0);
    ASSERT_EQ(read(stats, "SessionCount", &v), 0u);
    EXPECT_EQ(v, "8");

    ASSERT_EQ(emu.ctl("force 6 47 1 0"), 0);
    EXPECT_EQ(read(stats, "LoginFailures", &v), 1u);
    EXPECT_EQ(last_code(), 95u);
}

TEST_F(IscsiTargets, SessionStatisticsAndAttributes) {
    load_all();
    zota_node* t = target(kDisk1);
    zota_node* session = instances(t, "Session").at(0);
    zota_node* stats = child(session, "iSCSISessionStatistics");
    std::string v;
    ASSERT_EQ(read(stats, "TxDataOctetsHigh", &v), 0u);
    EXPECT_EQ(v, "1099511627776");
    ASSERT_EQ(read(session, "SessionTSIH", &v), 0u);
    EXPECT_EQ(v, "12");
    ASSERT_EQ(read(instances(session, "Connection").at(0), "SourcePortNumber", &v), 0u);
    EXPECT_EQ(v, "40001");
    ASSERT_EQ(read(t, "TargetAlias", &v), 0u);
    EXPECT_EQ(v, "disk-one");
    ASSERT_EQ(read(target(kDisk2), "TargetAlias", &v), 0u);
    EXPECT_EQ(v, "");

    // The firmware forgets the session: no stale counters, status 27.
    ASSERT_EQ(set("/sessions/0/handle", "300"), 0);
    EXPECT_NE(read(stats, "CmdPdus", &v), 0u);
    EXPECT_EQ(last_code(), 27u);
    EXPECT_EQ(read(session, "SessionTSIH", &v), 27u);
    ASSERT_EQ(set("/sessions", "[]"), 0);
    EXPECT_NE(read(stats, "CmdPdus", &v), 0u);
    EXPECT_EQ(last_code(), 27u);
}

// Every read of a session the firmware has forgotten fails with its status
// and that status's message; a session the firmware lists closed answers its
// statistics with the closed-session status.
TEST_F(IscsiTargets, AGoneOrClosedSessionSaysWhyWithItsMessage) {
    load_all();
    zota_node* session = instances(target(kDisk1), "Session").at(0);
    zota_node* groups[] = {session, instances(session, "Connection").at(0),
                           child(session, "iSCSISessionStatistics")};
    // Each property served by the session's handlers; how many were read.
    const auto read_all = [&](std::uint32_t code) {
        std::size_t reads = 0;
        for (zota_node* g : groups)
            for (zota_node* n = zota_group_of(g)->first_child; n != g; n = n->next) {
                const zota_property* p = zota_property_of(n);
                if (p == nullptr || (p->desc->handler != handle_session_properties &&
                                     p->desc->handler != handle_connection_properties &&
                                     p->desc->handler != handle_SsnAttr_properties))
                    continue;
                SCOPED_TRACE(n->name);
                ++reads;
                std::string v;
                EXPECT_NE(read(g, n->name, &v), 0u);
                std::uint32_t last = 0;
                char text[kLastStatusBytes] = {};
                zota_get_last_status(&last, text);
                EXPECT_EQ(last, code);
                EXPECT_STREQ(text, zota_status_text(code));
            }
        return reads;
    };
    // Listed, closed, among open sessions that do have rows.
    ASSERT_EQ(set("/sessions/0/state", R"("closed")"), 0);
    std::string v;
    EXPECT_NE(read(groups[2], "CmdPdus", &v), 0u);
    EXPECT_EQ(last_code(), 34u);
    ASSERT_EQ(set("/sessions/0/handle", "300"), 0);
    EXPECT_EQ(read_all(27), 5u + 8u + 8u);
}

// A failure type the tables do not know is shown as such, not as whatever
// an earlier reading left.
TEST_F(IscsiTargets, AnUnknownFailureTypeIsShownWithItsCode) {
    zota_node* stats = child(nodes.lhba, "iSCSIStatistics");
    std::string v;
    ASSERT_EQ(read(stats, "LastSessionFailureType", &v), 0u);
    ASSERT_EQ(read(stats, "LastFailureType", &v), 0u);
    ASSERT_EQ(set("/initiator_stats/last_failure_type", "9"), 0);
    ASSERT_EQ(set("/login_stats/last_failure_type", "12"), 0);
    ASSERT_EQ(read(stats, "LastSessionFailureType", &v), 0u);
    EXPECT_EQ(v, "Unknown (9)");
    ASSERT_EQ(read(stats, "LastFailureType", &v), 0u);
    EXPECT_EQ(v, "Unknown (12)");
}

// A session of two connections, the second to the same portal or to the
// target's other portal: still one Session (a session holds one Connection
// node), and its attributes stay readable however often the sessions load.
TEST_F(IscsiTargets, ASecondConnectionKeepsItsSessionWholeAndReadable) {
    for (const char* second : {"192.168.1.10", "192.168.1.11"}) {
        SCOPED_TRACE(second);
        ASSERT_EQ(set("/sessions/0/connections/1",
                      std::string(R"({"id":7,"cid":2,"destination":")") + second +
                          R"(","destination_port":3260,"source_port":40002})"),
                  0);
        load_all();
        load_all();
        zota_node* t = target(kDisk1);
        std::vector<zota_node*> sessions = instances(t, "Session");
        ASSERT_EQ(sessions.size(), 1u);
        std::vector<zota_node*> cxns = instances(sessions[0], "Connection");
        ASSERT_EQ(cxns.size(), 1u);
        std::string v;
        ASSERT_EQ(read(sessions[0], "SessionTSIH", &v), 0u);
        EXPECT_EQ(v, "12");
        ASSERT_EQ(read(cxns[0], "SourcePortNumber", &v), 0u);
        EXPECT_EQ(v, "40001");
    }
}

TEST_F(IscsiTargets, SessionStatisticsAcrossBatches) {
    // Sixty sessions: the one asked for sits in the second batch of 49.
    std::string list = "[";
    for (int i = 0; i < 60; ++i) {
        char isid[16];
        std::snprintf(isid, sizeof isid, "4000013700%02x", i + 16);
        list += (i ? "," : "") + std::string(R"({"handle":)") + std::to_string(1000 + i) +
                R"(,"target":"iqn.2001-04.com.example:disk1","isid":")" + isid +
                R"(","connections":[{"id":)" + std::to_string(i + 10) +
                R"(,"destination":"192.168.1.10","destination_port":3260}],"stats":{"cmd_pdus":)" +
                std::to_string(i) + "}}";
    }
    ASSERT_EQ(set("/sessions", list + "]"), 0);
    load_all();
    zota_node* t = target(kDisk1);
    std::vector<zota_node*> sessions = instances(t, "Session");
    ASSERT_EQ(sessions.size(), 60u);
    std::string v;
    ASSERT_EQ(read(child(sessions[55], "iSCSISessionStatistics"), "CmdPdus", &v), 0u);
    EXPECT_EQ(v, "55");

    // Within a read window one answer serves every session of its batch, each
    // with its own row: the table costs, per batch, one ID list (its size
    // query and the list) and the batch itself.
    ZOTA_set_read_coherence(60000);
    const long before = served();
    for (int i : {3, 0, 48, 59, 49, 20}) {
        ASSERT_EQ(read(child(sessions[i], "iSCSISessionStatistics"), "CmdPdus", &v), 0u);
        EXPECT_EQ(v, std::to_string(i));
    }
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(read(child(sessions[i], "iSCSISessionStatistics"), "RspPdus", &v), 0u);
    }
    EXPECT_EQ(served() - before, 2 * 3);
    ZOTA_set_read_coherence(0);
}

// A refresh that finds what the hierarchy holds changes no node (a client's
// tags stay good) and reads no other target's sessions; a LUN that appears
// is still found.
TEST_F(IscsiTargets, RefreshWithNothingChangedRebuildsNothing) {
    load_all();
    zota_node* t = target(kDisk2);
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 0u);
    const std::uint64_t structure = zota_structure_changes();
    const long before = served();
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 0u);
    EXPECT_EQ(zota_structure_changes(), structure);
    const long one_refresh = served() - before;
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 0u);
    EXPECT_EQ(served() - before, 2 * one_refresh); // the same commands every time
    EXPECT_EQ(zota_structure_changes(), structure);

    zota_node* one = target(kDisk1);
    ASSERT_EQ(ZOTA_refresh_group(one->tag), 0u);
    const std::size_t luns = instances(one, "LUN").size();
    ASSERT_EQ(emu.ctl("add " + kLhbaPath + "/sessions/0/luns/- 7"), 0);
    ASSERT_EQ(ZOTA_refresh_group(one->tag), 0u);
    EXPECT_EQ(instances(one, "LUN").size(), luns + 1);
}

TEST_F(IscsiTargets, TargetRefreshDropsOnlySessionsTheFirmwareLost) {
    load_all();
    zota_node* t = target(kDisk1);
    // A transient failure of the session read keeps the session, and says so.
    ASSERT_EQ(emu.ctl("force 6 14 1 0"), 0);
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 1u);
    EXPECT_EQ(instances(t, "Session").size(), 1u);
    ASSERT_EQ(emu.ctl("unforce 6 14"), 0);
    // The same session under a new handle is the same session.
    ASSERT_EQ(set("/sessions/0/handle", "300"), 0);
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 0u);
    ASSERT_EQ(instances(t, "Session").size(), 1u);
    EXPECT_EQ(zota_record_as<zota_session_record>(instances(t, "Session")[0])->handle, 300u);
    // A new session in its place: the old one is gone (27) and goes.
    ASSERT_EQ(set("/sessions/0/isid", R"("400001370007")"), 0);
    ASSERT_EQ(set("/sessions/0/handle", "301"), 0);
    ASSERT_EQ(ZOTA_refresh_group(t->tag), 0u);
    std::vector<zota_node*> sessions = instances(t, "Session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(cached(sessions[0], "ISIDQualifier"), "0007");
}

TEST_F(IscsiTargets, InitiatorNameAndAlias) {
    zota_node* names = child(nodes.lhba, "InitiatoriSCSIName");
    std::string v;
    ASSERT_EQ(read(names, "InitiatoriSCSIName", &v), 0u);
    EXPECT_EQ(v, "iqn.1995-05.com.korvex:host1");
    zota_node* alias = internal_get_node(names, "InitiatorAlias", NODE_PROPERTY);
    ASSERT_EQ(ZOTA_set_property_val(names->tag, alias->tag, "lab-host", kValueBytes), 0u);
    ASSERT_EQ(read(names, "InitiatorAlias", &v), 0u);
    EXPECT_EQ(v, "lab-host");

    zota_node* name = internal_get_node(names, "InitiatoriSCSIName", NODE_PROPERTY);
    EXPECT_NE(ZOTA_set_property_val(names->tag, name->tag, "iqn bad name", kValueBytes), 0u);
    ASSERT_EQ(read(names, "InitiatoriSCSIName", &v), 0u);
    EXPECT_EQ(v, "iqn.1995-05.com.korvex:host1");
    ASSERT_EQ(
        ZOTA_set_property_val(names->tag, name->tag, "IQN.1995-05.com.korvex:NEW", kValueBytes),
        0u);
    ASSERT_EQ(read(names, "InitiatoriSCSIName", &v), 0u);
    EXPECT_EQ(v, "iqn.1995-05.com.korvex:new");
}

TEST_F(IscsiTargets, EnabledReadsAndLogicalHba0StaysEnabled) {
    zota_node* enabled = internal_get_node(nodes.lhba, "Enabled", NODE_PROPERTY);
    {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(setup_iscsi(nodes.lhba, "True"), 0u);
        EXPECT_EQ(instances(nodes.lhba, "Target").size(), 3u);
        EXPECT_EQ(instances(find_target(nodes.lhba, kDisk2), "LUN").size(), 255u);
    }
    std::string v;
    ASSERT_EQ(read(nodes.lhba, "Enabled", &v), 0u);
    EXPECT_EQ(v, "True");
    EXPECT_EQ(ZOTA_set_property_val(nodes.lhba->tag, enabled->tag, "true", kValueBytes), 0u);
    EXPECT_EQ(ZOTA_set_property_val(nodes.lhba->tag, enabled->tag, "False", kValueBytes), 46u);
    EXPECT_EQ(read(nodes.lhba, "Enabled", &v), 0u);
    EXPECT_EQ(v, "True");
}

} // namespace

// The whole back end on the two-adapter host: the initiator alias is one
// setting for every iSCSI port.
class IscsiHost : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;
    void SetUp() override {
        ASSERT_TRUE(emu.start("two_adapters.json"));
        zota_backend_install();
        ASSERT_EQ(ZOTA_init(), 0u);
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
    }
    std::vector<zota_node*> name_groups() {
        std::vector<zota_node*> out;
        zota_lock_guard lock(zota_library_mutex());
        for (zota_node* kx : instances(get_node(0), "Korvex"))
            for (zota_node* phba : instances(kx, "iSCSIPhysicalHBA"))
                for (zota_node* lhba : instances(phba, "LogicalHBA"))
                    out.push_back(child(lhba, "InitiatoriSCSIName"));
        return out;
    }
};

TEST_F(IscsiHost, AliasWriteReachesEveryPort) {
    std::vector<zota_node*> groups = name_groups();
    ASSERT_EQ(groups.size(), 2u);
    zota_node* alias = internal_get_node(groups[0], "InitiatorAlias", NODE_PROPERTY);
    ASSERT_EQ(ZOTA_set_property_val(groups[0]->tag, alias->tag, "rack7", kValueBytes), 0u);
    for (zota_node* g : groups) {
        std::string v;
        ASSERT_EQ(read(g, "InitiatorAlias", &v), 0u);
        EXPECT_EQ(v, "rack7");
    }
}
