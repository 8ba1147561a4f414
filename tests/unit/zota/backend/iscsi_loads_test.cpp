// Loads and refreshes of targets, sessions and LUNs that meet what the tree
// cannot hold or a firmware that does not answer, through the whole back end
// against the emulator (fixtures/iscsi_sessions.json: targets disk1, disk2
// and disk3, each with one session; disk1's session reports three LUNs).
#include "library_harness.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/core/lock.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

const char* const kFixture = "../../tests/unit/zota/backend/fixtures/iscsi_sessions.json";
const std::string kLhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
const std::string kFirmwareLhba = "/adapters/0/iscsi_functions/0/logical_hbas/0";
const char* const kDisks[] = {"iqn.2001-04.com.example:disk1", "iqn.2001-04.com.example:disk2",
                              "iqn.2001-04.com.example:disk3"};

// A firmware target with one portal in each of its portal groups.
std::string target_json(unsigned id, const std::string& name, const Strings& addresses) {
    std::string groups;
    for (std::size_t g = 0; g < addresses.size(); ++g)
        groups += (g ? "," : "") + std::string(R"({"tag":)") + std::to_string(g + 1) +
                  R"(,"portals":[{"address":")" + addresses[g] + R"(","port":3260}]})";
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(","portal_groups":[)" +
           groups + "]}";
}

std::string session_json(unsigned handle, const std::string& target, const std::string& address) {
    char isid[16];
    std::snprintf(isid, sizeof isid, "4000013701%02x", handle & 0xFF);
    return R"({"handle":)" + std::to_string(handle) + R"(,"target":")" + target + R"(","isid":")" +
           isid + R"(","connections":[{"id":)" + std::to_string(handle) + R"(,"destination":")" +
           address + R"(","destination_port":3260}]})";
}

Strings addresses(const char* prefix, unsigned count) {
    Strings out;
    for (unsigned i = 1; i <= count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// The targets of the fixture as the firmware lists them.
std::string fixture_targets() {
    return target_json(1, kDisks[0], {"192.168.1.10"}) + "," +
           target_json(2, "iqn.2001-04.com.example:DISK1", {"192.168.1.11"}) + "," +
           target_json(3, kDisks[1], {"192.168.1.20"}) + "," +
           target_json(4, kDisks[2], {"192.168.1.30"});
}

class Loads : public library_test::OpenLibrary {
  protected:
    static zota_node* target(const std::string& name) {
        return find_target(at(kLhba), name.c_str());
    }
    static std::size_t count(zota_node* parent, const char* group) {
        return parent ? zota::walk::instances(parent, group).size() : 0;
    }
    // Lines of the saved targets naming the target.
    static std::size_t saved_lines(const std::string& name) {
        Strings lines;
        zota::files::read_lines(zota::files::File::SavedTargets, lines);
        std::size_t n = 0;
        for (const std::string& l : lines)
            n += l.find("," + name + ",") != std::string::npos;
        return n;
    }
    static std::string target_path(const std::string& name) {
        zota_lock_guard lock(zota_library_mutex());
        zota_node* t = target(name);
        return t ? kLhba + "/Target" + std::to_string(zota::walk::instance_number(t)) : "";
    }
};

// A target the tree cannot hold, and how much of it is shown.
struct LeftOut {
    const char* what;
    Strings control;            // run before the library opens
    std::string name;           // the target the tree cannot hold whole
    std::size_t portals_shown;  // 0: not shown at all
    std::size_t sessions_shown; // of that target
    std::size_t targets_shown;
};

void PrintTo(const LeftOut& c, std::ostream* os) {
    *os << c.what;
}

std::vector<LeftOut> left_out_cases() {
    const std::string wide = "iqn.2001-04.com.example:wide";
    const std::string bad = "iqn.2001-04.com.example:bad_name";
    std::string list = "[" + fixture_targets();
    for (unsigned i = 0; i < 130; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "iqn.2001-04.com.example:t%03u", i);
        list += "," + target_json(10 + i, name, {"10.0.2." + std::to_string(i + 1)});
    }
    const std::string targets = kFirmwareLhba + "/targets";
    const std::string first_session = "add " + kFirmwareLhba + "/sessions/0 ";
    return {
        {"a name the name check refuses",
         {"add " + targets + "/- " + target_json(9, bad, {"192.168.1.40"}),
          first_session + session_json(270, bad, "192.168.1.40")},
         bad,
         0,
         0,
         3},
        {"68 portals, where a target holds 64",
         {"add " + targets + "/- " + target_json(9, wide, addresses("10.0.1.", 68)),
          first_session + session_json(270, wide, "10.0.1.68"),
          first_session + session_json(271, wide, "10.0.1.1")},
         wide,
         64,
         1,
         4},
        {"130 more targets, where a logical HBA holds 128",
         {"set " + targets + " " + list + "]",
          first_session + session_json(270, "iqn.2001-04.com.example:t129", "10.0.2.130")},
         "iqn.2001-04.com.example:t129",
         0,
         0,
         128},
    };
}

class LoadLeavesOut : public Loads, public ::testing::WithParamInterface<LeftOut> {};

// A target the tree cannot hold is left out, alone: every other target and
// all their sessions and LUNs load, the target keeps the portals that fit,
// and nothing is saved for what is not shown. The session of the target that
// cannot be held comes first, so that it would stop a load that stopped.
TEST_P(LoadLeavesOut, ATargetTheTreeCannotHoldHidesNothingElse) {
    const LeftOut& c = GetParam();
    open(kFixture, c.control);
    {
        zota_lock_guard lock(zota_library_mutex());
        EXPECT_EQ(count(at(kLhba), "Target"), c.targets_shown);
        for (const char* disk : kDisks) {
            SCOPED_TRACE(disk);
            ASSERT_NE(target(disk), nullptr);
            EXPECT_EQ(count(target(disk), "Session"), 1u);
        }
        EXPECT_EQ(count(target(kDisks[0]), "LUN"), 3u);
        zota_node* t = target(c.name);
        EXPECT_EQ(t != nullptr, c.portals_shown != 0);
        EXPECT_EQ(count(t, "TargetPortal"), c.portals_shown);
        EXPECT_EQ(count(t, "Session"), c.sessions_shown);
    }
    EXPECT_EQ(saved_lines(c.name), c.portals_shown);
    // Refreshed, the target shown keeps what it has, and so do the others.
    if (c.portals_shown != 0) {
        EXPECT_EQ(ZOTA_refresh_group(tag(target_path(c.name))), 0u);
    }
    EXPECT_EQ(ZOTA_refresh_group(tag(target_path(kDisks[0]))), 0u);
    zota_lock_guard lock(zota_library_mutex());
    EXPECT_EQ(count(target(c.name), "TargetPortal"), c.portals_shown);
    EXPECT_EQ(count(target(c.name), "Session"), c.sessions_shown);
    EXPECT_EQ(count(target(kDisks[0]), "Session"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Targets, LoadLeavesOut, ::testing::ValuesIn(left_out_cases()),
                         [](const ::testing::TestParamInfo<LeftOut>& info) {
                             return std::to_string(info.index);
                         });

// A refresh that does not get its answer keeps what the target shows and
// says so; an answer (no session any more) is no failure, and replaces it.
TEST_F(Loads, ARefreshThatFailsKeepsWhatItHadAndSaysSo) {
    struct Case {
        const char* what;
        std::string fault, cure;
        std::uint32_t status; // of the refresh
        std::uint32_t last;   // the last status it leaves
        std::size_t sessions, luns;
    };
    const std::string session = kFirmwareLhba + "/sessions/0";
    const Case cases[] = {
        {"the pass-through fails", "force 6 59 1 0", "unforce 6 59", 1, 89, 1, 3},
        {"the target answers with a check condition", "set " + session + "/check_condition true",
         "set " + session + "/check_condition false", 1, 89, 1, 3},
        {"the session list cannot be read", "force 6 29 1 0", "unforce 6 29", 1, 30, 1, 3},
        {"the session cannot be read", "force 6 14 1 0", "unforce 6 14", 1, 30, 1, 3},
        {"no session any more", "set " + kFirmwareLhba + "/sessions []", "", 0, 0, 0, 0},
    };
    open(kFixture);
    const std::string disk1 = target_path(kDisks[0]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctl(c.fault);
        EXPECT_EQ(ZOTA_refresh_group(tag(disk1)), c.status);
        EXPECT_EQ(last_code(), c.last);
        EXPECT_EQ(instances(disk1, "Session").size(), c.sessions);
        EXPECT_EQ(instances(disk1, "LUN").size(), c.luns);
        if (c.cure.empty()) continue;
        ctl(c.cure);
        EXPECT_EQ(ZOTA_refresh_group(tag(disk1)), 0u);
        EXPECT_EQ(instances(disk1, "LUN").size(), 3u);
    }
}

} // namespace
