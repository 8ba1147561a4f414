// Port and host facts against the adapter emulator, on a hierarchy built by
// the real schema builders: the two-adapter host (a KX3 with iSCSI ports 1-2
// and NIC ports 1-2, a Tamrin with NIC ports 3-4).
#include "kxemu_harness.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/os/transport.h"
#include "zota/schema/builders.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The nodes the start-up made, by what the tests ask of them.
struct Nodes {
    // SetUp clears every pointer and small_startup fills them during ZOTA_init, so each test sees
    // only its own start-up's nodes.
    zota_node* iscsi1 = nullptr; // Korvex0/iSCSIPhysicalHBA0, iSCSI port 1
    zota_node* lhba = nullptr;   // its LogicalHBA0
    zota_node* nic2 = nullptr;   // Korvex0/NICPhysicalHBA1, NIC port 2, physical port 1
    zota_node* nic3 = nullptr;   // Korvex1/NICPhysicalHBA0, NIC port 3 (Tamrin)
    zota_node* base_t = nullptr; // Korvex1/PortDiscoveryAndConfiguration0/BaseT10G
    zota_node* route = nullptr;  // a route table entry: has SubnetMask and Gateway
} nodes;

// Makes a NIC physical HBA under the adapter, gives it the port record for the NIC port number,
// and stores the physical port as PortNumber text. For example, nic_port(kx3, 2, "1") makes NIC
// port 2 on physical port 1. It returns null if any step fails.
zota_node* nic_port(zota_node* korvex, std::uint32_t port, const char* physical) {
    zota_node* n = initialize_NICPhysicalHBA(korvex, nullptr, nullptr, nullptr);
    if (n == nullptr || !zota_set_port_record(n, port) ||
        set_prop_val(n, "PortNumber", "%s", physical) < 0)
        return nullptr;
    return n;
}

// A back-end start-up in miniature: adapters, port nodes with their port records.
std::uint32_t small_startup() {
    // Runs as the back end's start-up inside ZOTA_init. It returns 0 when every node the tests use
    // was made and 1 otherwise.
    zota_node* root = get_node(0);
    // The KX3 is made first and the Tamrin second, which gives them the names Korvex0 and Korvex1
    // that the fixture's port numbering follows.
    zota_node* kx3 = initialize_Korvex(root, nullptr, nullptr, nullptr);
    zota_node* tamrin = initialize_Korvex(root, nullptr, nullptr, nullptr);
    if (!kx3 || !tamrin) return 1;
    nodes.iscsi1 = initialize_iSCSIPhysicalHBA(kx3, nullptr, nullptr, nullptr);
    if (!nodes.iscsi1 || !zota_set_port_record(nodes.iscsi1, 1)) return 1;
    nodes.lhba = initialize_LogicalHBA(nodes.iscsi1, nullptr, nullptr, nullptr);
    // NIC port 1 is built so that ports 2 and 3 keep their numbers, but the tests do not keep it.
    if (!nic_port(kx3, 1, "0") || !(nodes.nic2 = nic_port(kx3, 2, "1")) ||
        !(nodes.nic3 = nic_port(tamrin, 3, "0")))
        return 1;
    zota_node* pdc = initialize_PortDiscoveryAndConfiguration(tamrin, nullptr, nullptr, nullptr);
    nodes.base_t = pdc ? internal_get_node(pdc, "BaseT10G", NODE_GROUP) : nullptr;
    // Network, TCPIPConfiguration and RouteTable are looked up one inside the other. A route entry
    // is added only if the whole path exists; otherwise route stays null and start-up fails.
    zota_node* table =
        internal_get_node(internal_get_node(internal_get_node(nodes.iscsi1, "Network", NODE_GROUP),
                                            "TCPIPConfiguration", NODE_GROUP),
                          "RouteTable", NODE_GROUP);
    nodes.route = table ? initialize_RouteTableEntry(table, nullptr, nullptr, nullptr) : nullptr;
    return nodes.lhba && nodes.base_t && nodes.route ? 0 : 1;
}

std::string value(zota_node* group, const char* name) {
    const zota_property* p = zota_property_of(internal_get_node(group, name, NODE_PROPERTY));
    return p ? p->value() : "<none>";
}

// Only the status code is compared; the text is read into a local buffer and dropped.
std::uint32_t last_code() {
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return code;
}

class PortFacts : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    void SetUp() override {
        // The emulator must be running with the two-adapter fixture before enumeration, which
        // fills zota_glob with the four NIC functions checked next.
        ASSERT_TRUE(emu.start("two_adapters.json"));
        kxemu_test::Kxemu::enumerate();
        ASSERT_EQ(zota_glob.nic_valid_hba, 4u);
        nodes = {};
        zota_schema_install();
        // The back end must be set before ZOTA_init, which calls small_startup. TearDown exits
        // first and only then removes the back end.
        zota_schema_set_backend(small_startup, nullptr);
        ASSERT_EQ(ZOTA_init(), 0u);
        zota_clear_last_status();
    }
    void TearDown() override {
        ZOTA_exit();
        zota_schema_set_backend(nullptr, nullptr);
    }
};

// The facts are called directly, not through the public interface, so the test holds the library
// mutex for its whole length.
TEST_F(PortFacts, NicPortFactsLandInTheirProperties) {
    zota_lock_guard lock(zota_library_mutex());
    struct Case {
        const char* what;
        std::function<std::uint32_t()> call;
        zota_node* group;
        const char* property;
        std::string want;
    };
    // Each call must return 0 and leave the emulator's answer as text in the named property of the
    // given group.
    const Case cases[] = {
        {"ifname", [] { return ZOTA_update_nic_ifname(nodes.nic2, 2); }, nodes.nic2, "IfName",
         "vmnic3"},
        {"mtu", [] { return ZOTA_get_nic_mtusize(nodes.nic2, 2); }, nodes.nic2, "MTUSize", "9000"},
        {"link down", [] { return ZOTA_get_over_temperature(nodes.base_t, 4); }, nodes.base_t,
         "PHYLinkDownReason", "2"},
        {"mac", [] { return ZOTA_get_nic_macaddress(nodes.nic2, nullptr); }, nodes.nic2,
         "MACAddress", "00-0e-1e-a0-00-01"},
        {"driver", [] { return ZOTA_update_nicphba(nodes.nic3, 3); },
         internal_get_node(nodes.nic3, "Driver", NODE_GROUP), "DriverVersion", "10.2.370.19"},
        {"iscsi driver", [] { return ZOTA_get_driver_details(nodes.iscsi1, 1, 1); },
         internal_get_node(nodes.iscsi1, "Driver", NODE_GROUP), "DriverName", "kx2iscsi.o"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 0u) << c.what;
        EXPECT_EQ(value(c.group, c.property), c.want) << c.what;
    }
    // The driver update for NIC port 3 fills DriverName as well as DriverVersion.
    EXPECT_EQ(value(internal_get_node(nodes.nic3, "Driver", NODE_GROUP), "DriverName"), "kx2net.o");
    // Given a buffer, the MAC call also copies the address text into it.
    char mac[kValueBytes] = {};
    ASSERT_EQ(ZOTA_get_nic_macaddress(nodes.nic3, mac), 0u);
    EXPECT_STREQ(mac, "00-90-fa-b0-00-00");
    // NIC port 2's node refuses port numbers 0 and 5.
    EXPECT_EQ(ZOTA_update_nic_ifname(nodes.nic2, 0), 1u);
    EXPECT_EQ(ZOTA_get_nic_mtusize(nodes.nic2, 5), 1u);
}

TEST_F(PortFacts, PciLocationAndExpressLink) {
    zota_lock_guard lock(zota_library_mutex());
    char bus[16], dev[16], fn[16];
    ASSERT_EQ(ZOTA_get_pci_bdf(2, bus, dev, fn, 1), 0u);
    EXPECT_STREQ(bus, "0x3");
    EXPECT_STREQ(dev, "0x0");
    EXPECT_STREQ(fn, "0x3");
    char text[kValueBytes];
    // The property name is matched without regard to case: "pciexpresslinkspeed" is answered like
    // "PCIExpressLinkSpeed".
    ASSERT_EQ(ZOTA_get_pci_express_data(1, 0, 0, 3, nodes.iscsi1, "pciexpresslinkspeed", text), 0u);
    EXPECT_STREQ(text, "5.0GT/s");
    ASSERT_EQ(ZOTA_get_pci_express_data(2, 0, 1, 3, nodes.nic2, "PCIExpressBusWidth", text), 0u);
    EXPECT_STREQ(text, "x8");
    ASSERT_EQ(ZOTA_get_pci_express_data(3, 0, 0, 4, nodes.nic3, "PCIExpressLinkSpeed", text), 0u);
    EXPECT_STREQ(text, "8.0GT/s"); // Gen3: code 3 is 8.0, not 2.5 × 3

    // Forcing command 72 to answer status 3 makes the PCIe read fail with last status 120.
    ASSERT_EQ(emu.ctl("force 1 72 3 0"), 0);
    EXPECT_EQ(ZOTA_get_pci_express_data(1, 0, 0, 3, nodes.iscsi1, "PCIExpressLinkSpeed", text), 1u);
    EXPECT_EQ(last_code(), 120u);
    // A node that is no port has no function to ask through.
    zota_clear_last_status();
    EXPECT_EQ(ZOTA_get_pci_express_data(1, 0, 0, 3, nodes.lhba, "PCIExpressLinkSpeed", text), 1u);
    EXPECT_EQ(last_code(), 120u);
}

TEST_F(PortFacts, VirtualFunctionsBecomeNicLogicalHbas) {
    zota_lock_guard lock(zota_library_mutex());
    // Counts the NICLogicalHBA siblings that come before nic3 in its parent's child list. The walk
    // ends when it reaches nic3 itself.
    auto count_lhbas = [] {
        int n = 0;
        for (zota_node* c = zota_group_of(nodes.nic3)->first_child; c != nodes.nic3; c = c->next)
            n += std::strcmp(c->name, "NICLogicalHBA") == 0;
        return n;
    };
    std::uint32_t count = 0;
    // A third argument of 0 only counts the virtual functions. A value of 1 also builds their
    // nodes.
    ASSERT_EQ(ZOTA_Get_VF_Info(3, &count, 0, nodes.nic3), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(count_lhbas(), 0);
    ASSERT_EQ(ZOTA_Get_VF_Info(3, &count, 1, nodes.nic3), 0u);
    EXPECT_EQ(count_lhbas(), 4);
    // Port 4 has no virtual functions. The count drops to 0 and the four nodes already built are
    // left in place.
    ASSERT_EQ(ZOTA_Get_VF_Info(4, &count, 1, nodes.nic3), 0u); // none on port 4
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(count_lhbas(), 4);
}

// The NIC port set changes under the back end: every fact that sends a NIC
// request stops with the ports-changed status and leaves its node alone.
TEST_F(PortFacts, PortsChangedStopsEveryNicFactBeforeItTouchesANode) {
    zota_lock_guard lock(zota_library_mutex());
    // The emulator now reports a different NIC port set. The buffer and counter below are
    // sentinels that show whether any call wrote to them.
    ASSERT_EQ(emu.ctl("nic-ports 3"), 0);
    char text[kValueBytes] = "untouched";
    std::uint32_t count = 99;
    struct Case {
        const char* what;
        std::function<std::uint32_t()> call;
    };
    const Case cases[] = {
        {"mtu", [] { return ZOTA_get_nic_mtusize(nodes.nic2, 2); }},
        {"link down", [] { return ZOTA_get_over_temperature(nodes.base_t, 4); }},
        {"mac", [&] { return ZOTA_get_nic_macaddress(nodes.nic2, text); }},
        {"driver", [] { return ZOTA_update_nicphba(nodes.nic2, 2); }},
        {"bdf", [&] { return ZOTA_get_pci_bdf(2, text, text, text, 2); }},
        {"pcie", [&] { return ZOTA_get_pci_express_data(2, 0, 1, 3, nodes.nic2, "x", text); }},
        {"tamrin pcie",
         [&] { return ZOTA_get_pci_express_data(3, 0, 0, 4, nodes.nic3, "x", text); }},
        {"vf", [&] { return ZOTA_Get_VF_Info(3, &count, 1, nodes.nic3); }},
    };
    for (const auto& c : cases) {
        // Each call must both return the ports-changed status and leave it as the last status.
        EXPECT_EQ(c.call(), kZotaStatusPortsChanged) << c.what;
        EXPECT_EQ(last_code(), kZotaStatusPortsChanged) << c.what;
    }
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(count, 99u);
    // MTUSize, MACAddress, DriverName and the absent NICLogicalHBA are still the values from
    // start-up.
    EXPECT_EQ(value(nodes.nic2, "MTUSize"), "1500");
    EXPECT_EQ(value(nodes.nic2, "MACAddress"), "00:00:00:00:00:00");
    EXPECT_EQ(value(internal_get_node(nodes.nic2, "Driver", NODE_GROUP), "DriverName"), "KX2NET");
    EXPECT_EQ(internal_get_node(nodes.nic3, "NICLogicalHBA", NODE_GROUP), nullptr);
}

TEST_F(PortFacts, CommandAddressOfANode) {
    zota_lock_guard lock(zota_library_mutex());
    zota_node* discovery = internal_get_node(nodes.lhba, "Discovery", NODE_GROUP);
    ASSERT_NE(discovery, nullptr);
    // Discovery has no port record of its own. It gets port 1 from its iSCSI ancestor, through
    // LogicalHBA0.
    EXPECT_EQ(get_port_number(discovery), 1u);
    EXPECT_EQ(get_port_number(nodes.nic3), 3u);
    // The root is under no port node, so it has no port.
    EXPECT_EQ(get_port_number(get_node(0)), kZotaNoPort);
    EXPECT_EQ(get_domain_id(discovery), 0u);
    EXPECT_EQ(get_domain_id(nodes.nic2), 0u);
    // The PCI group answers its NIC node's physical port, from PortNumber "1", not NIC port 2.
    EXPECT_EQ(get_phba_port_number(internal_get_node(nodes.nic2, "PCI", NODE_GROUP)), 1u);
    EXPECT_FALSE(zota_set_port_record(nodes.lhba, 4)); // not a port node

    // A node outside every port must not reach all ports at once.
    EXPECT_EQ(ZOTA_get_nic_macaddress(nodes.base_t, nullptr), 1u);
    EXPECT_EQ(last_code(), 245u);

    // The record goes with its node: a port node built later in the freed
    // slot (same tag) starts without one.
    const std::uint32_t tag = nodes.nic2->tag;
    zota_node* korvex = nodes.nic2->parent;
    ASSERT_EQ(delete_node(nodes.nic2), 0u);
    zota_node* again = initialize_NICPhysicalHBA(korvex, nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->tag, tag);
    EXPECT_EQ(get_port_number(again), kZotaNoPort);
    // The deleted node's pointer is cleared so nothing later in the test uses it.
    nodes.nic2 = nullptr;
}

TEST_F(PortFacts, FactsThisHostDoesNotHave) {
    zota_lock_guard lock(zota_library_mutex());
    // Setting a MAC is refused with status 69.
    EXPECT_EQ(ZOTA_set_nic_macaddress(nodes.nic2, "00-00-00-00-00-01"), 1u);
    EXPECT_EQ(last_code(), 69u);
    char text[kValueBytes] = {};
    // The IP, subnet and gateway reads succeed but write "N/A".
    EXPECT_EQ(ZOTA_get_nic_ipaddress(nodes.nic2, text), 0u);
    EXPECT_STREQ(text, "N/A");
    EXPECT_EQ(ZOTA_get_nic_subnetmask(nodes.route), 0u);
    EXPECT_EQ(ZOTA_get_nic_gateway(nodes.route), 0u);
    EXPECT_EQ(value(nodes.route, "SubnetMask"), "N/A");
    EXPECT_EQ(value(nodes.route, "Gateway"), "N/A");
    // nic2 has no address-origin property, so the call fails.
    EXPECT_EQ(ZOTA_get_address_origin(nodes.nic2), 1u); // no such property here
    // Both calls succeed without a property to check afterwards.
    EXPECT_EQ(zota_get_all_nic_domain(), 0u);
    EXPECT_EQ(ZOTA_update_nic_port_number(nodes.nic2, 2), 0u);
}

} // namespace
