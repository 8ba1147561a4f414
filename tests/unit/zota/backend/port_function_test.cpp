// Per-port addressing against the emulator: a node inside a port's
// discovery and configuration group reaches the one function the port map
// names for that physical port, and the emulator sees the command there.
#include "library_harness.h"
#include "zota/backend/adapter/port_function.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/zota.h"
#include "zota/os/commands.h"
#include "zota/schema/builders.h"
#include "zota/schema/handlers.h"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class PortFunction : public library_test::OpenLibrary {};

TEST_F(PortFunction, EachPhysicalPortMapsToItsOwnFunction) {
    open("two_adapters.json");
    zota_lock_guard lock(zota_library_mutex());
    struct Case {
        const char* adapter;
        std::uint32_t port;
        bool found;
        const char* node;
        std::uint32_t protocol;
    } cases[] = {
        {"Korvex0", 0, true, "Korvex0/NICPhysicalHBA0", 2},
        {"Korvex0", 1, true, "Korvex0/NICPhysicalHBA1", 2},
        {"Korvex0", 2, false, nullptr, 0},
        {"Korvex1", 1, true, "Korvex1/NICPhysicalHBA1", 2},
        {"Korvex1", 4, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        zota_port_function f;
        ASSERT_EQ(zota_adapter_port_function(at(c.adapter), c.port, f), c.found)
            << c.adapter << " port " << c.port;
        if (!c.found) continue;
        EXPECT_EQ(f.port_node, at(c.node));
        EXPECT_NE(f.port, 0xFFFFFFFFu);
        EXPECT_EQ(f.port, zota_port_record_of(at(c.node))->port);
        EXPECT_EQ(f.port_number, c.port);
        EXPECT_EQ(f.protocol, c.protocol);
        EXPECT_EQ(f.domain, 0u);
    }
}

TEST_F(PortFunction, DiscoveryGroupsExistPerCarriedPortAndAddressTheirPortOnly) {
    open("two_adapters.json");
    zota_port_function f;
    {
        zota_lock_guard lock(zota_library_mutex());
        auto ports = zota::walk::instances(at("Korvex0"), "PortDiscoveryAndConfiguration");
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_STREQ(zota::walk::cached(ports[1], "PortNumber"), "1");
        // From deep inside port 1's tree: still port 1, never every port.
        zota_node* deep = internal_get_node_path(
            "ROOT/Korvex0/PortDiscoveryAndConfiguration1/LLDP/LocalConfiguration", NODE_GROUP);
        ASSERT_NE(deep, nullptr);
        ASSERT_TRUE(zota_node_port_function(deep, f));
        EXPECT_EQ(f.port_number, 1u);
        EXPECT_EQ(f.port_node, at("Korvex0/NICPhysicalHBA1"));
        // Outside any port: nothing to address.
        EXPECT_FALSE(zota_node_port_function(at("Korvex0/NCSI"), f));
        EXPECT_FALSE(zota_node_port_function(get_node(0), f));
    }
    ASSERT_EQ(emu.ctl("log clear"), 0);
    std::array<std::uint8_t, 4> state{};
    ioctl_get_port_state(f.port, state, f.domain, f.port_number, f.protocol);
    // NIC function 1 of adapter 0, physical port 1, domain 0.
    EXPECT_EQ(log(), (std::vector<std::string>{"1 71 0 nic 1 1 0"}));
}

} // namespace
