// Port speed, link, name, interface and state through the emulator, and the
// erase of a NIC function, a port and the whole adapter. Per-port commands
// must reach that port's function only.
#include "nic_harness.h"

namespace {

using nic_test::NicSide;
using PortSpeed = NicSide;
using Erase = NicSide;

const std::string kPort0 = "Korvex0/PortDiscoveryAndConfiguration0";
const std::string kPort1 = "Korvex0/PortDiscoveryAndConfiguration1";

TEST_F(PortSpeed, LinkSpeedTexts) {
    struct Case {
        const char* adapter;
        int speed_code, link_speed;
        const char* want;
    } cases[] = {
        {"0", 4, 100, "1Gb"},  {"0", 4, 1000, "10Gb"},       {"0", 4, 250, "2.5Gb"},
        {"0", 4, 10, "100Mb"}, {"0", 4, 0, "10Gb"},          {"0", 6, 0, "0 (Link Down)"},
        {"2", 6, 0, "25Gb"},   {"2", 9, 0, "0 (Link Down)"},
    };
    for (const Case& c : cases) {
        const std::string at = std::string("/adapters/") + c.adapter + "/nic_side/ports/0/";
        ctl("set " + at + "speed_code " + std::to_string(c.speed_code));
        ctl("set " + at + "link_speed " + std::to_string(c.link_speed));
        EXPECT_EQ(read(std::string("Korvex") + c.adapter + "/NICPhysicalHBA0", "PortSpeed"), c.want)
            << c.adapter << " " << c.speed_code << " " << c.link_speed;
    }
    // The iSCSI function's view of its port, through the iSCSI function.
    ctl("set /adapters/0/nic_side/ports/0/link_speed 100");
    clear_log();
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA0/Network/NICConfiguration", "PortSpeed"), "1Gb");
    EXPECT_EQ(log_of(1, 5), (std::vector<std::string>{"1 5 0 iscsi 2 0 0"}));
}

TEST_F(PortSpeed, PortPropertiesComeFromTheirOwnPort) {
    struct Case {
        const std::string& group;
        const char *property, *want;
    } cases[] = {
        {kPort0, "ANSpeedsSupported", "1Gb,10Gb"},
        {kPort0, "ForceSpeedsSupported", "10Gb"},
        {kPort1, "ANSpeedsSupported", "N/A"}, // no valid marker
        {kPort0, "ConfiguredSpeed", "100Mb"},
        {kPort0, "Mode", "Force"},
        {kPort0, "DACCableLength", "3"},
        {kPort1, "ConfiguredSpeed", "10Gb/1Gb/100Mb"},
        {kPort1, "Mode", "Auto-Negotiate"},
        {kPort0, "PhysicalLinkStatus", "Up"},
        {kPort1, "PhysicalLinkStatus", "Down"},
        {kPort0, "PortName", "A"},
        {kPort1, "PortName", "B"},
        {kPort0, "InterfaceType", "SFP_PLUS_10GB_TYPE"},
        {kPort1, "InterfaceType", "Not Supported"},
        {kPort1, "PortState", "Enabled"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.group, c.property), c.want) << c.group << " " << c.property;

    ctl("set /adapters/0/nic_side/ports/0/an_speeds 0");
    ctl("set /adapters/0/nic_side/ports/1/interface_type 11");
    ctl("set /adapters/0/nic_side/ports/0/active_port 15");
    EXPECT_EQ(read(kPort0, "ANSpeedsSupported"), "0");
    EXPECT_EQ(read(kPort1, "InterfaceType"), "N/A");
    EXPECT_EQ(read("Korvex0/iSCSIPhysicalHBA0/Network/NICConfiguration", "ActivePort"), "None");
    // KX2: no PHY speeds, no configured speed.
    EXPECT_EQ(read("Korvex1/PortDiscoveryAndConfiguration0", "ANSpeedsSupported"), "N/A");
    EXPECT_EQ(read("Korvex1/PortDiscoveryAndConfiguration0", "Mode"), "N/A");
}

TEST_F(PortSpeed, PortStateSetReachesItsPortOnly) {
    clear_log();
    ASSERT_EQ(write(kPort1, "PortState", "disabled"), 0u);
    // Read first, then set: both on NIC function 1, physical port 1, and
    // the configuration signature written.
    EXPECT_EQ(log_of(1, 71), (std::vector<std::string>{"1 71 0 nic 1 1 0"}));
    EXPECT_EQ(log_of(1, 62), (std::vector<std::string>{"1 62 0 nic 1 1 0"}));
    EXPECT_EQ(log_of(1, 79).size(), 1u);
    EXPECT_EQ(read(kPort1, "PortState"), "Disabled");
    EXPECT_EQ(read(kPort0, "PortState"), "Enabled");

    // The same state again sends nothing.
    clear_log();
    ASSERT_EQ(write(kPort1, "PortState", "Disabled"), 0u);
    EXPECT_TRUE(log_of(1, 62).empty());

    // A refused set leaves the shown state alone.
    ctl("force 1 62 1 0");
    EXPECT_EQ(write(kPort1, "PortState", "Enabled"), 1u);
    EXPECT_EQ(last_code(), 72u);
    ctl("unforce 1 62");
    EXPECT_EQ(read(kPort1, "PortState"), "Disabled");

    vm_flag = 1;
    EXPECT_EQ(write(kPort1, "PortState", "Enabled"), 1u);
    EXPECT_EQ(last_code(), 255u);
}

TEST_F(PortSpeed, TamrinPortStateNamesThePortInTheRequest) {
    clear_log();
    ASSERT_EQ(write("Korvex2/PortDiscoveryAndConfiguration2", "PortState", "Disabled"), 0u);
    EXPECT_EQ(log_of(1, 62), (std::vector<std::string>{"1 62 2 nic 2 2 0"}));
    EXPECT_EQ(read("Korvex2/PortDiscoveryAndConfiguration2", "PortState"), "Disabled");
    EXPECT_EQ(read("Korvex2/PortDiscoveryAndConfiguration1", "PortState"), "Enabled");
}

TEST_F(PortSpeed, StartUpLoadsEachPortsDcbxGroups) {
    const std::string dcbx = kPort1 + "/DCBX";
    struct Case {
        std::string group;
        const char *property, *want;
    } cases[] = {
        {dcbx + "/DCBXPortVars", "SequenceNumber", "200"},
        {dcbx + "/DCBXPortVars", "AppFeatureSequenceNumber", "206"},
        {dcbx + "/DCBXPortVars", "DCBXState", "Enabled"},
        {dcbx + "/DCBXPortVars", "DCBXMode", "CEE"},
        {dcbx + "/PFC/AdministratorPFCSetting", "PriorityBitMap", "8"},
        {dcbx + "/PFC/AdministratorPFCSetting", "Willing", "Yes"},
        {dcbx + "/PFC/OperationalPFCSettings", "OperationalMode", "True"},
        {dcbx + "/PFC/OperationalPFCSettings", "Error", "No"},
        {dcbx + "/PriorityGroups/AdministratorPGSetting", "NumPGSupported", "2"},
        {dcbx + "/PriorityGroups/AdministratorPGSetting/PG0", "Bandwidth", "60"},
        {dcbx + "/PriorityGroups/AdministratorPGSetting/PG0", "PriorityMembership", "0xf7"},
        {dcbx + "/PriorityGroups/OperationalPGSettings/PG1", "Bandwidth", "40"},
        {dcbx + "/ApplicationTLVGroups/PeerTLVSetting/ApplicationTLV0", "ProtocolID", "35078"},
        {dcbx + "/ApplicationTLVGroups/PeerTLVSetting/ApplicationTLV0", "OUI", "0x001b21"},
        // A port whose firmware has no DCBX keeps the defaults.
        {"Korvex2/PortDiscoveryAndConfiguration1/DCBX/DCBXPortVars", "SequenceNumber", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.group, c.property), c.want) << c.group << " " << c.property;
    EXPECT_EQ(instances(dcbx + "/PriorityGroups/PeerPGSetting", "PG").size(), 2u);
    EXPECT_TRUE(instances("Korvex2/PortDiscoveryAndConfiguration1/DCBX/PriorityGroups/"
                          "AdministratorPGSetting",
                          "PG")
                    .empty());
}

TEST_F(Erase, NicAndPortRegions) {
    clear_log();
    ASSERT_EQ(act("Korvex0/NICPhysicalHBA1", "EraseNICConfiguration"), 0u);
    EXPECT_EQ(last_code(), 183u);
    ASSERT_EQ(act(kPort1, "ErasePortandDiscoveryConfiguration"), 0u);
    EXPECT_EQ(log_of(1, 7), (std::vector<std::string>{"1 7 0 nic 1 1 0", "1 7 0 nic 1 1 0"}));
    const std::string dump = emu.ctl_output("dump");
    EXPECT_NE(dump.find("{\"function\":1,\"nic\":true,\"port\":1,\"region\":14}"),
              std::string::npos);
    EXPECT_NE(dump.find("{\"function\":1,\"nic\":true,\"port\":1,\"region\":15}"),
              std::string::npos);

    // "Reboot at once" is success with its own message.
    ctl("force 1 7 44 0");
    EXPECT_EQ(act("Korvex0/NICPhysicalHBA0", "EraseNICConfiguration"), 0u);
    EXPECT_EQ(last_code(), 238u);
    // A refusal answers the command's own status (115: status 1 without
    // an additional status).
    ctl("force 1 7 1 0");
    EXPECT_EQ(act("Korvex0/NICPhysicalHBA0", "EraseNICConfiguration"), 115u);
    EXPECT_EQ(last_code(), 187u);
    EXPECT_EQ(act(kPort0, "ErasePortandDiscoveryConfiguration"), 115u);
    EXPECT_EQ(last_code(), 186u);
}

TEST_F(Erase, EveryEraseRefusesOnAVirtualFunctionWithoutACommand) {
    vm_flag = 1;
    clear_log();
    EXPECT_EQ(act("Korvex0/NICPhysicalHBA1", "EraseNICConfiguration"), 1u);
    EXPECT_EQ(last_code(), 255u);
    EXPECT_EQ(act(kPort1, "ErasePortandDiscoveryConfiguration"), 1u);
    EXPECT_EQ(act("Korvex2", "EraseAllConfiguration"), 1u);
    EXPECT_EQ(last_code(), 255u);
    EXPECT_TRUE(log().empty());
}

TEST_F(Erase, AdapterEraseStopsAtAFailedPortAndReportsAFailedNicRegion) {
    // Ports 0, 1 and 2 of the Tamrin, then its three NIC functions.
    clear_log();
    ASSERT_EQ(act("Korvex2", "EraseAllConfiguration"), 0u);
    EXPECT_EQ(log_of(1, 7).size(), 6u);

    // The second port refuses: nothing after it is erased.
    clear_log();
    ctl("after 1 force 1 7 1 0");
    EXPECT_EQ(act("Korvex2", "EraseAllConfiguration"), 1u);
    EXPECT_EQ(last_code(), 186u);
    EXPECT_EQ(log_of(1, 7).size(), 2u);
    ctl("unforce 1 7");

    // The first NIC region refuses: the others are still erased, and the
    // whole is a failure.
    clear_log();
    ctl("after 3 force 1 7 1 0");
    ctl("after 4 unforce 1 7");
    EXPECT_EQ(act("Korvex2", "EraseAllConfiguration"), 1u);
    EXPECT_EQ(last_code(), 187u);
    EXPECT_EQ(log_of(1, 7).size(), 6u);

    // The first NIC region asks for a reboot at once: the others are still
    // erased, and the reboot is what the erase says, not a later "erased".
    clear_log();
    ctl("after 3 force 1 7 44 0");
    ctl("after 4 unforce 1 7");
    EXPECT_EQ(act("Korvex2", "EraseAllConfiguration"), 0u);
    EXPECT_EQ(last_code(), 238u);
    EXPECT_EQ(log_of(1, 7).size(), 6u);
}

} // namespace
