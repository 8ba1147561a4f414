// Saved targets back into the hierarchy: what is made, what counts as
// already there, what is logged in again, and lines past the limits.
#include "tests/unit/zota/core/host_root.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace zota::files;
namespace walk = zota::walk;

namespace {

zota_node* the_lhba = nullptr;

std::uint32_t build_tree() {
    zota_node* korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    zota_node* phba =
        korvex ? initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr) : nullptr;
    the_lhba = phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
    return the_lhba ? 0 : 1;
}

std::uint32_t enabled(zota_node* property, char* buffer, std::uint32_t) {
    std::snprintf(buffer, 256, "True");
    (void)property;
    return 0;
}

struct LoginCall {
    zota_node* target;
    std::vector<std::string> params;
};
std::vector<LoginCall> logins;

std::uint32_t fake_login(zota_node* target, zota_node*, zota_params& params) {
    logins.push_back({target, {params[0], params[1], params[2], params[3]}});
    return 3; // as the library answers while Login is not there
}

std::string slurp(File f) {
    std::ifstream in(path(f), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string target_line(const std::string& name, const std::string& address, int port,
                        const std::string& qualifier = "", const std::string& type = "Static") {
    return "Korvex0,iSCSIPhysicalHBA0,LogicalHBA0," + name + "," + address + "," +
           std::to_string(port) + "," + qualifier +
           ",iqn.2002-08.com.korvex:i,Yes,No,CRC32C,None,None,,,,," + type + ",,,\n";
}

const char* kT1 = "iqn.2001-05.com.example:t1";

class SavedTargets : public ::testing::Test {
  protected:
    TempHostRoot root_;
    void SetUp() override {
        logins.clear();
        zota_register_property_handler("handle_iSCSIPhysicalHBA_LogicalHBA_Enabled", enabled);
        zota_register_action_handler("do_Login", fake_login);
        zota_schema_install();
        zota_schema_set_backend(build_tree, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        ASSERT_EQ(prepare_dir(), 0u);
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
    }
    static void save(const std::string& text) {
        std::ofstream(path(File::SavedTargets), std::ios::binary | std::ios::trunc) << text;
    }
    static std::vector<zota_node*> targets() { return walk::instances(the_lhba, "Target"); }
};

} // namespace

TEST_F(SavedTargets, StartUpMakesTargetsAndPortalsWithTheirOptions) {
    save(target_line(kT1, "10.0.0.1", 3260) + target_line(kT1, "10.0.0.2", 3260) +
         target_line("iqn.2001-05.com.example:t2", "10.0.0.1", 3260, "", "Discovered") +
         target_line("iqn.2001-05.com.example:t2", "10.0.0.1", 3260, "7") +
         target_line("iqn.2001-05.com.example:t3", "10.0.0.999", 3260));
    ASSERT_EQ(zota_restore_saved_targets(the_lhba), 0u);
    std::vector<zota_node*> ts = targets();
    ASSERT_EQ(ts.size(), 2u);
    EXPECT_EQ(cached(ts[0], "TargetISCSIName"), kT1);
    EXPECT_EQ(walk::instances(ts[0], "TargetPortal").size(), 2u);
    EXPECT_EQ(cached(ts[0], "TargetType"), "Static");
    EXPECT_EQ(cached(ts[1], "TargetType"), "Discovered");
    zota_node* options = walk::child(ts[0], "TargetLoginOptions");
    EXPECT_EQ(cached(options, "ImmediateData"), "No");
    EXPECT_EQ(cached(options, "HeaderDigest"), "CRC32C");
    EXPECT_EQ(cached(options, "DataParam"), "Prohibited");
    EXPECT_NE(zota_deref(zota_group_of(ts[0])->creator_action), nullptr);
    // Logical HBA 0's persistent sessions are the firmware's own.
    EXPECT_TRUE(logins.empty());
}

// A target already there (by its portal or a session) is neither made
// again nor logged in again; a capitalised saved name is the same target.
TEST_F(SavedTargets, WhatIsAlreadyThereIsNotDuplicated) {
    const char* kT2 = "iqn.2001-05.com.example:t2";
    zota_node* t = setup_target(the_lhba, kT1, nullptr, nullptr, nullptr, false);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(setup_portal(t, "10.0.0.1", "3260", "0"), nullptr);
    // t2 has a session to its saved portal, but the portal itself is gone.
    zota_node* t2 = setup_target(the_lhba, kT2, nullptr, nullptr, nullptr, false);
    zota_node* session = setup_session(t2, 1, 0x10, {}, nullptr, nullptr, nullptr, "0");
    zota_node* connection = session ? setup_connection(session, 0, {}) : nullptr;
    ASSERT_NE(connection, nullptr);
    set_cached(connection, "DestinationIPAddress", "10.0.0.9");
    set_cached(connection, "DestinationPortNumber", "3260");
    save(target_line("IQN.2001-05.COM.EXAMPLE:T1", "10.0.0.1", 3260, "3") +
         target_line(kT1, "10.0.0.1", 3260) + target_line(kT2, "10.0.0.9", 3260, "5") +
         target_line("iqn.2001-05.com.example:t3", "10.0.0.5", 3260, "4"));
    ASSERT_EQ(add_target_from_file(the_lhba), 0u);
    ASSERT_EQ(add_target_from_file(the_lhba), 0u);
    std::vector<zota_node*> ts = targets();
    ASSERT_EQ(ts.size(), 3u);
    EXPECT_EQ(walk::instances(ts[0], "TargetPortal").size(), 1u);
    EXPECT_EQ(walk::instances(ts[1], "TargetPortal").size(), 0u);
    EXPECT_EQ(walk::instances(ts[2], "TargetPortal").size(), 1u);
    // Only the session of the target the file made is logged in, once; the
    // Login action is not there yet, so the line stays.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].target, ts[2]);
    EXPECT_EQ(logins[0].params,
              (std::vector<std::string>{"10.0.0.5", "3260", "iqn.2002-08.com.korvex:i", "4"}));
    EXPECT_NE(slurp(File::SavedTargets).find(",4,"), std::string::npos);

    ASSERT_EQ(sync_targets_with_file(the_lhba), 0u);
    EXPECT_EQ(targets().size(), 3u);
}

// More saved targets, or portals, than a logical HBA holds: the rest are
// logged and skipped, stay in the file, and the start-up goes on.
TEST_F(SavedTargets, LinesPastTheLimitsAreSkippedAndKept) {
    std::string text;
    for (int i = 0; i < 130; ++i)
        text += target_line("iqn.2001-05.com.example:t" + std::to_string(i), "10.0.0.1", 3260);
    for (int port = 0; port < 66; ++port)
        text += target_line("iqn.2001-05.com.example:t0", "10.0.1.1", 4000 + port);
    save(text);
    EXPECT_EQ(zota_restore_saved_targets(the_lhba), 0u);
    std::vector<zota_node*> ts = targets();
    EXPECT_EQ(ts.size(), 128u);
    EXPECT_EQ(walk::instances(ts[0], "TargetPortal").size(), 64u);
    EXPECT_EQ(slurp(File::SavedTargets), text);
}
