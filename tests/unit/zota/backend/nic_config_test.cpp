// Vital product data, NC-SI, vNICs and SR-IOV through the emulator.
#include "nic_harness.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/lock.h"
#include "zota/core/persist.h"
#include "zota/core/property.h"

#include <cstdio>

namespace {

using nic_test::NicSide;
using Vpd = NicSide;
using Ncsi = NicSide;
using Sriov = NicSide;
using Vnic = NicSide;

// Hex of the made-up bytes: byte i of the emulator's data is f(i).
template <typename F> std::string hex(std::size_t from, std::size_t to, F f) {
    // Builds the expected text as two lowercase hex digits per byte, counting both ends: from 381
    // to 507 is 127 bytes, so 254 characters.
    std::string out;
    char two[3];
    for (std::size_t i = from; i <= to; ++i) {
        // Only the low byte of f(i) counts, so a made-up value past 255 wraps: 0x140 gives "40".
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(f(i) & 0xFF));
        out += two;
    }
    return out;
}

TEST_F(Vpd, PortBlocksInSegmentsOfWholeBytes) {
    // iSCSI function 0x2: selector 2 through the iSCSI function.
    auto iscsi = [](std::size_t i) { return 16 * 2 + 8 + i; };
    const std::string vpd = "Korvex0/iSCSIPhysicalHBA0/VPD";
    // Segments hold 127 whole bytes each, so VPDData3 starts at 3 * 127 = 381 and ends at 507.
    EXPECT_EQ(read(vpd, "VPDData3"), hex(381, 507, iscsi));
    EXPECT_EQ(read(vpd, "VPDData3").size(), 254u);
    // VPDData8 starts at 8 * 127 = 1016 and stops at byte 1023, the last of the 1024-byte block:
    // only 8 bytes.
    EXPECT_EQ(read(vpd, "VPDData8"), hex(1016, 1023, iscsi));
    // KX2 NIC function on physical port 1: selector 3 through the NIC.
    auto kx2 = [](std::size_t i) { return 16 * 3 + i; };
    // The NIC side's made-up data starts at 16 * 3 with no extra 8, unlike the iSCSI function
    // above.
    EXPECT_EQ(read("Korvex1/NICPhysicalHBA0/VPD", "VPDData0"), hex(0, 126, kx2));

    {
        // The inner block scopes the lock so that it is released before the read below.
        zota_lock_guard lock(zota_library_mutex());
        zota_node* pci = internal_get_node_path("ROOT/Korvex0/iSCSIPhysicalHBA0/PCI", NODE_GROUP);
        ASSERT_NE(pci, nullptr);
        // A function number that does not parse makes the VPD read of this group fail, shown as
        // "<failed 1>".
        set_prop_val(pci, "FunctionNumber", "0x2z");
    }
    EXPECT_EQ(read(vpd, "VPDData0"), "<failed 1>");
}

TEST_F(Vpd, FruBlocks) {
    auto store = [](std::size_t k) { return 3 * k + 0x40; };
    EXPECT_EQ(read("Korvex0/FRUVPD", "FRUVPDData0"), hex(0, 126, store));
    // Block zero ends at byte 1023, so its last segment is short and the next block starts a fresh
    // segment.
    EXPECT_EQ(read("Korvex0/FRUVPD", "FRUVPDData8"), hex(1016, 1023, store));
    // Block one: all 256 bytes, whole bytes in each segment.
    EXPECT_EQ(read("Korvex0/FRUVPD", "FRUVPDData9"), hex(1024, 1150, store));
    EXPECT_EQ(read("Korvex0/FRUVPD", "FRUVPDData10"), hex(1151, 1277, store));
    // Block one ends at byte 1279, so segment 11 holds only the two bytes 1278 and 1279.
    EXPECT_EQ(read("Korvex0/FRUVPD", "FRUVPDData11"), hex(1278, 1279, store));
}

TEST_F(Vpd, SegmentsNeverSplitOrDropAByteThatFits) {
    zota_lock_guard lock(zota_library_mutex());
    zota_node* fru = internal_get_node_path("ROOT/Korvex0/FRUVPD", NODE_GROUP);
    ASSERT_NE(fru, nullptr);
    // 128 bytes fill one 127-byte segment and spill one byte; 129 spill two. The second segment
    // therefore holds 2 * (size - 127) hex characters, 2 or 4.
    for (std::size_t size : {128u, 129u}) {
        std::vector<std::uint8_t> block(size);
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<std::uint8_t>(i * 7);
        // Writes from segment 9 over two segments; for both sizes the call must report 2.
        ASSERT_EQ(zota_write_hex_segments(fru, "FRUVPDData", 9, 2, block), 2u) << size;
        const std::string a = zota::walk::cached(fru, "FRUVPDData9");
        const std::string b = zota::walk::cached(fru, "FRUVPDData10");
        EXPECT_EQ(a.size(), 254u);
        EXPECT_EQ(b.size(), 2 * (size - 127));
        // Joined, the two segments must give back every byte in order, none split across them or
        // dropped.
        EXPECT_EQ(a + b, hex(0, size - 1, [](std::size_t i) { return i * 7; }));
    }
}

TEST_F(Ncsi, StartUpFillsEachAdapterAsItsKindAllows) {
    struct Case {
        const char *group, *property, *want;
    } cases[] = {
        {"Korvex1/NCSI", "NCSISupport", "Supported"},
        {"Korvex1/NCSI", "NCSIKXHandShake", "Success"},
        {"Korvex1/NCSI", "NCSIVersion", "1.2.3.4-5"},
        {"Korvex1/NCSI/NCSIStaticConfiguration0", "PortSwap", "Yes"},
        {"Korvex1/NCSI/NCSIStaticConfiguration0", "EnableWOLPort0", "Yes"},
        {"Korvex1/NCSI/NCSIStaticConfiguration0", "Port1MAC", "00:0e:1e:40:10:01"},
        {"Korvex1/NCSI/NCSIStaticConfiguration0", "MgmtVLANId", "12"},
        {"Korvex1/NCSI/NCSIDynamicConfiguration0", "MgmtVLANId", "300"},
        {"Korvex0/NCSI", "NCSISupport", "Supported"},
        {"Korvex0/NCSI", "NCSIKXHandShake", "N/A"},
        {"Korvex0/NCSI", "NCSIVersion", "KX3-NCSI-1.1"}, // bounded by its field
        {"Korvex2/NCSI", "NCSISupport", "Not Supported"},
        {"Korvex2/NCSI", "NCSIKXHandShake", "N/A"},
    };
    // The streamed group and property name which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.group, c.property), c.want) << c.group << " " << c.property;
    // Korvex0 gets no NCSIStaticConfiguration0 node, so its tag reads 0.
    EXPECT_EQ(tag("Korvex0/NCSI/NCSIStaticConfiguration0"), 0u);
    // A Tamrin answers without a command.
    clear_log();
    EXPECT_EQ(read("Korvex2/NCSI", "NCSISupport"), "Not Supported");
    // An empty log shows that the Tamrin's answer came without any firmware command.
    EXPECT_TRUE(log().empty());
}

TEST_F(Ncsi, DynamicSettingChanges) {
    const std::string dynamic = "Korvex1/NCSI/NCSIDynamicConfiguration0";
    clear_log();
    // One write sends exactly one 1/87 command, and the lowercase "yes" reads back as "Yes".
    ASSERT_EQ(write(dynamic, "EnableWOLPort1", "yes"), 0u);
    EXPECT_EQ(log_of(1, 87).size(), 1u);
    EXPECT_EQ(read(dynamic, "EnableWOLPort1"), "Yes");
    EXPECT_EQ(read(dynamic, "MgmtVLANId"), "300"); // the rest as read
    EXPECT_EQ(read(dynamic, "Port0MAC"), "00:0e:1e:40:20:00");

    // Hex input is taken, and the value is shown in decimal: 0x10 reads back as 16.
    ASSERT_EQ(write(dynamic, "MgmtVLANId", "0x10"), 0u);
    EXPECT_EQ(read(dynamic, "MgmtVLANId"), "16");

    clear_log();
    // A MAC with a non-hex digit is refused with code 16 before anything is sent.
    EXPECT_NE(write(dynamic, "Port0MAC", "00:0e:1e:40:20:0g"), 0u);
    EXPECT_EQ(last_code(), 16u);
    EXPECT_TRUE(log_of(1, 87).empty());

    // With the emulator's NC-SI state set to 0, the write returns 1 and records 144.
    ctl("set /adapters/1/nic_side/ncsi/state 0");
    EXPECT_EQ(write(dynamic, "EnableWOLPort0", "Yes"), 1u);
    EXPECT_EQ(last_code(), 144u);
}

TEST_F(Sriov, ProfileCommands) {
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0", "SRIOVState"), "Enabled");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA1", "SRIOVState"), "Disabled");
    EXPECT_EQ(read("Korvex1/NICPhysicalHBA0", "SRIOVState"), "N/A"); // KX2

    clear_log();
    // Enabling function 1 sends one 1/165 command, whose logged arguments name adapter 0, the nic
    // side and function 1, and records 251.
    ASSERT_EQ(write("Korvex0/NICPhysicalHBA1", "SRIOVState", "Enabled"), 0u);
    EXPECT_EQ(last_code(), 251u);
    EXPECT_EQ(log_of(1, 165), (std::vector<std::string>{"1 165 0 nic 1 1 0"}));
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA1", "SRIOVState"), "Enabled");

    clear_log();
    // Writing the state the adapter already has sends nothing and records 254 instead.
    ASSERT_EQ(write("Korvex0/NICPhysicalHBA1", "SRIOVState", "Enabled"), 0u);
    EXPECT_EQ(last_code(), 254u);
    EXPECT_TRUE(log_of(1, 165).empty());

    // The KX2 shows N/A and refuses the write with 246.
    EXPECT_EQ(write("Korvex1/NICPhysicalHBA0", "SRIOVState", "Enabled"), 1u);
    EXPECT_EQ(last_code(), 246u);

    // The capability flag is checked on each read: clearing it turns an enabled state into N/A.
    ctl("set /adapters/0/sriov_capable false");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0", "SRIOVState"), "N/A");
}

TEST_F(Sriov, OlderRecordsWhereTheFirmwareLacksProfiles) {
    // Without profile commands, the state is read and written through command 1/82 instead of
    // 1/165.
    ctl("set /adapters/0/nic_side/profile_commands false");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0", "SRIOVState"), "Enabled");
    clear_log();
    ASSERT_EQ(write("Korvex0/NICPhysicalHBA0", "SRIOVState", "Disabled"), 0u);
    EXPECT_EQ(last_code(), 251u);
    EXPECT_EQ(log_of(1, 82).size(), 1u);
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0", "SRIOVState"), "Disabled");

    // UMC on: refused with its own status, and no signature written.
    ctl("force 1 82 1 104");
    clear_log();
    EXPECT_EQ(write("Korvex0/NICPhysicalHBA0", "SRIOVState", "Enabled"), 1u);
    EXPECT_EQ(last_code(), 252u);
    EXPECT_TRUE(log_of(1, 79).empty());

    // Tamrin: the common profile.
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA0", "SRIOVState"), "Disabled");
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA1", "SRIOVState"), "Enabled");
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA2", "SRIOVState"), "N/A");
    ASSERT_EQ(write("Korvex2/NICPhysicalHBA0", "SRIOVState", "Enabled"), 0u);
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA0", "SRIOVState"), "Enabled");

    // A profile of more descriptors than the firmware can list (3 functions
    // and 510 more claimed: 513): nothing can be set, nothing is sent, and
    // the write says so.
    ctl("set /adapters/2/nic_side/profile_count_extra 509");
    // 509 extra descriptors plus the three functions still fit, so the state is still shown.
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA1", "SRIOVState"), "Enabled");
    ctl("set /adapters/2/nic_side/profile_count_extra 510");
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA1", "SRIOVState"), "N/A");
    clear_log();
    // The write fails with 241 and sends no 1/165.
    EXPECT_EQ(write("Korvex2/NICPhysicalHBA1", "SRIOVState", "Disabled"), 1u);
    EXPECT_EQ(last_code(), 241u);
    EXPECT_TRUE(log_of(1, 165).empty());
    // Clearing the extra count restores the reading, so the bound is checked on each read.
    ctl("set /adapters/2/nic_side/profile_count_extra 0");
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA1", "SRIOVState"), "Enabled");
}

TEST_F(Vnic, EachFunctionReadsItsOwnVnicFromTheFirmware) {
    struct Case {
        const char* group;
        const char* sent; // the name command: "ADAPTER iscsi|nic FUNCTION PORT"
        const char *enabled, *name, *vlan, *min, *max;
    } cases[] = {
        {"Korvex0/NICPhysicalHBA0/vNIC", "0 nic 0 0", "True", "vnic-a", "100", "10", "500"},
        {"Korvex0/NICPhysicalHBA1/vNIC", "0 nic 1 1", "False", "1", "0", "0", "0"},
        // The name fills its field: the field bounds it.
        {"Korvex0/iSCSIPhysicalHBA0/Network/NICConfiguration/vNIC", "0 iscsi 2 0", "True",
         "an iSCSI vNIC name past its fiel", "0", "0", "0"},
    };
    for (const Case& c : cases) {
        clear_log();
        EXPECT_EQ(read(c.group, "vNICEnabled"), c.enabled) << c.group;
        EXPECT_EQ(read(c.group, "vNICName"), c.name) << c.group;
        // Reading the flag and the name must have sent at least one 1/120 command.
        ASSERT_FALSE(log_of(1, 120).empty()) << c.group;
        // Skips the first six characters of the logged line and compares the arguments after them
        // with c.sent.
        EXPECT_EQ(log_of(1, 120).front().substr(6, std::string(c.sent).size()), c.sent);
        EXPECT_EQ(read(c.group, "OuterVLANID"), c.vlan) << c.group;
        EXPECT_EQ(read(c.group, "MinBandwidth"), c.min) << c.group;
        EXPECT_EQ(read(c.group, "MaxBandwidth"), c.max) << c.group;
    }
    // Each read asks again.
    ctl("set /adapters/0/nic_side/vnic/0/enabled false");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0/vNIC", "vNICEnabled"), "False");

    // A Tamrin has no vNICs, and is not asked.
    clear_log();
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA0/vNIC", "vNICEnabled"), "False");
    // The defaults come back: False and 0, with no command sent.
    EXPECT_EQ(read("Korvex2/NICPhysicalHBA0/vNIC", "MaxBandwidth"), "0");
    EXPECT_TRUE(log().empty());

    // The name read needs 1/120 and the VLAN read needs 1/64; a failure of each records its own
    // code, 184 or 185.
    ctl("force 1 120 1 0");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0/vNIC", "vNICName"), "<failed 1>");
    EXPECT_EQ(last_code(), 184u);
    ctl("force 1 64 1 0");
    EXPECT_EQ(read("Korvex0/NICPhysicalHBA0/vNIC", "OuterVLANID"), "<failed 1>");
    EXPECT_EQ(last_code(), 185u);
}

} // namespace
