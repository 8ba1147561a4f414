// NIC ports that change under a running library: the command that notices
// fails, its action stops, and the next public call finds a rebuilt
// hierarchy. Runs against the emulator's two-adapter host (four NIC ports).
#include "kxemu_harness.h"
#include "zota/backend/adapter/hierarchy_refresh.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/lock.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/os/devices.h"
#include "zota/os/transport.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

int startups = 0;
std::vector<zota_node*> nic_nodes;
std::vector<std::uint32_t> statuses;

// The part of the start-up that matters here: read the NIC ports, one
// NICPhysicalHBA per port, and watch the ports from then on.
std::uint32_t nic_startup() {
    ++startups;
    nic_nodes.clear();
    zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
    os_put_nic_port_instances(zota_glob.nic_port_instances);
    zota_node* korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
    if (korvex == nullptr) return 1;
    for (std::uint32_t port = 1; port <= zota_glob.nic_valid_hba; ++port) {
        zota_node* n = initialize_NICPhysicalHBA(korvex, nullptr, nullptr, nullptr);
        if (n == nullptr || !zota_set_port_record(n, port)) return 1;
        nic_nodes.push_back(n);
    }
    zota_backend_watch_ports();
    return 0;
}

// An action that walks every NIC port of the controller, as the erase does,
// and stops at once when the ports change under it.
std::uint32_t walk_nic_ports(zota_node*, zota_node*, zota_params&) {
    for (zota_node* n : nic_nodes) {
        std::uint32_t s = ZOTA_get_nic_macaddress(n, nullptr);
        statuses.push_back(s);
        if (s == kZotaStatusPortsChanged)
            return s; // the nodes in hand belong to a hierarchy that is going away
    }
    return 0;
}

class HierarchyRefresh : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    void SetUp() override {
        ASSERT_TRUE(emu.start("two_adapters.json"));
        startups = 0;
        statuses.clear();
        zota_register_action_handler("do_EraseNICConfiguration", walk_nic_ports);
        zota_schema_install();
        zota_schema_set_backend(nic_startup, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        ASSERT_EQ(zota_glob.nic_valid_hba, 4u);
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
        zota_os_set_port_change_handler(nullptr);
        zota_clear_registered_handlers();
    }

    static std::vector<std::uint32_t> nic_instances() {
        std::uint32_t korvex = 0;
        EXPECT_EQ(ZOTA_get_node_tag(0, "Korvex0", &korvex, ZOTA_KIND_GROUP), 0u);
        std::uint32_t numbers[32];
        std::uint32_t count = 32;
        EXPECT_EQ(ZOTA_get_valid_instances(korvex, "NICPhysicalHBA", numbers, &count), 0u);
        return {numbers, numbers + count};
    }

    static std::uint32_t erase_on_first_port() {
        std::uint32_t korvex = 0, nic = 0, action = 0;
        ZOTA_get_node_tag(0, "Korvex0", &korvex, ZOTA_KIND_GROUP);
        ZOTA_get_node_tag(korvex, "NICPhysicalHBA0", &nic, ZOTA_KIND_GROUP);
        ZOTA_get_node_tag(nic, "EraseNICConfiguration", &action, ZOTA_KIND_ACTION);
        char params[ZOTA_PARAM_BLOCK_BYTES];
        std::memset(params, ZOTA_PARAM_NOT_GIVEN, sizeof params);
        return ZOTA_do_action(nic, action, params, nullptr);
    }
};

TEST_F(HierarchyRefresh, PortsChangingInsideAnActionStopItAndTheNextCallSeesTheNewPorts) {
    ASSERT_EQ(nic_instances(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Two NIC functions disappear right after the action's first command.
    ASSERT_EQ(emu.ctl("after 1 nic-ports 2"), 0);
    EXPECT_EQ(erase_on_first_port(), kZotaStatusPortsChanged);
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, kZotaStatusPortsChanged}));
    std::uint32_t code = 0;
    char message[ZOTA_MESSAGE_BYTES];
    ZOTA_get_last_status(&code, message);
    EXPECT_EQ(code, kZotaStatusPortsChanged);
    EXPECT_EQ(startups, 1); // nothing was rebuilt under the running action

    EXPECT_EQ(nic_instances(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(startups, 2);
    statuses.clear();
    EXPECT_EQ(erase_on_first_port(), 0u); // commands flow again, on the new ports
    EXPECT_EQ(statuses, (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(HierarchyRefresh, ExplicitRefreshRebuildsOnlyWhenThePortsChanged) {
    EXPECT_EQ(refresh_zota_hierarchy(), 0u);
    EXPECT_EQ(nic_instances().size(), 4u);
    EXPECT_EQ(startups, 1);

    ASSERT_EQ(emu.ctl("nic-ports 3"), 0);
    EXPECT_EQ(refresh_zota_hierarchy(), 1u);
    EXPECT_EQ(nic_instances(), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(startups, 2);
    EXPECT_EQ(refresh_zota_hierarchy(), 0u);
}

// A count that fails says nothing about the ports: the hierarchy stays, and
// so does every NIC port it knows.
TEST_F(HierarchyRefresh, AFailedRecountIsNoChangeOfPorts) {
    std::filesystem::remove(emu.root + "/etc/vmware/esx.conf");
    EXPECT_EQ(refresh_zota_hierarchy(), 0u);
    EXPECT_EQ(zota_glob.nic_valid_hba, 4u);
    EXPECT_EQ(nic_instances().size(), 4u);
    EXPECT_EQ(startups, 1);
}

} // namespace
