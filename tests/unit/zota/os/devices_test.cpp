// Port enumeration, interface names and the driver requests beside commands.
#include "nic_setup.h"
#include "zota/os/devices.h"
#include "zota/os/transport.h"

#include <gtest/gtest.h>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Node 1 is missing from drv.nodes, so its open fails. The ports that remain must fill consecutive
// slots with no gap. FakeDriver numbers each handle 100 plus its open position, so node 0 gets 100
// and node 2 gets 101.
TEST(IscsiPorts, MissingNodeLeavesNoGap) {
    HostRoot root;
    FakeDriver drv;
    drv.nodes = {wire::iscsi_node(0), wire::iscsi_node(2)};
    std::uint32_t n = os_get_port_instances(zota_glob.port_instances);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(zota_glob.port_instances[0], 100u); // node 0
    EXPECT_EQ(zota_glob.port_instances[1], 101u); // node 2
    // opened[1] is the second open that succeeded, which shows that handle 101 came from node 2
    // and not from node 1.
    EXPECT_EQ(drv.opened[1], wire::iscsi_node(2));
    // Every slot past the returned count must still hold kNoHandle.
    for (std::size_t i = 2; i < zota_glob.port_instances.size(); ++i)
        ASSERT_EQ(zota_glob.port_instances[i], wire::kNoHandle) << i;
    // Release closes the handles in slot order and resets each slot to kNoHandle.
    os_put_port_instances(zota_glob.port_instances);
    EXPECT_EQ(drv.closed, (std::vector<int>{100, 101}));
    EXPECT_EQ(zota_glob.port_instances[0], wire::kNoHandle);
}

// The NIC node opens, and a chip information request is answered from chips. Each entry gives two
// location numbers and a list of functions, which become PciLocation triples.
class NicPorts : public ::testing::Test {
  protected:
    HostRoot root;
    FakeDriver drv;
    std::vector<ChipDevice> chips{{3, 0, {1, 0}}, {7, 2, {4, 5}}};
    void SetUp() override {
        drv.nodes.insert(std::string(wire::kNicNode));
        // Any request other than chip information returns 0 and leaves the buffer as sent.
        drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
            if (n == wire::kReqNicChipInfo) answer_chip_info(b, chips);
            return 0;
        };
    }
};

TEST_F(NicPorts, ChipInformationListsFunctionsInDeviceOrder) {
    write_esx_conf(root, chips);
    // Two chips with two functions each give four ports.
    ASSERT_EQ(os_get_nic_port_instances(zota_glob.nic_port_instances), 4u);
    // Functions keep the order the chip answer lists them in, so {1, 0} puts function 1 before
    // function 0 and is not sorted.
    const wire::PciLocation want[] = {{3, 0, 1}, {3, 0, 0}, {7, 2, 4}, {7, 2, 5}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(zota_glob.nic_port_pci[i], want[i]) << i;
    EXPECT_STREQ(zota_glob.nic_ifname[0].data(), "vmnic0");
    EXPECT_STREQ(zota_glob.nic_ifname[3].data(), "vmnic3");
    // Only the NIC node is opened, so slot 0 holds 100, the first handle FakeDriver gives out.
    EXPECT_EQ(zota_glob.nic_port_instances[0], 100u);
}

// With every answer byte set to 0xFF, each count field is at its largest. Enumeration must stop at
// the 64 ports the record can describe. An empty esx.conf still exists, so unlike a missing file
// it does not stop the count.
TEST_F(NicPorts, CountsBeyondTheRecordAreCutNotReadPast) {
    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        std::fill(b.begin(), b.end(), 0xFF);
        return 0;
    };
    root.write("/etc/vmware/esx.conf", "");
    EXPECT_EQ(os_get_nic_port_instances(zota_glob.nic_port_instances), 64u);
}

TEST_F(NicPorts, EsxConfKeyAndNameCut) {
    // The key is the bus as three digits, the next number as two digits, then a dot and the
    // function, so {3, 0, 1} becomes "003:00.1/vmkname".
    EXPECT_EQ(esx_conf_key({3, 0, 1}), "003:00.1/vmkname");
    chips = {{3, 0, {1}}};
    // Only the vmkname line for 003:00.1 matches. The 003:00.0 entry and the owner line under the
    // right device are ignored.
    root.write("/etc/vmware/esx.conf", "/device/003:00.0/vmkname = \"wrong\"\n"
                                       "/device/003:00.1/owner = \"vmkernel\"\n"
                                       "/device/003:00.1/vmkname = \"vmnic12345678\"\n");
    ASSERT_EQ(os_get_nic_port_instances(zota_glob.nic_port_instances), 1u);
    // The 13-character value "vmnic12345678" is cut to its first nine characters.
    EXPECT_STREQ(zota_glob.nic_ifname[0].data(), "vmnic1234");
}

// No esx.conf is written here, so the count is 0 even though the chip answer lists four functions.
TEST_F(NicPorts, MissingEsxConfMeansNoNicPorts) {
    EXPECT_EQ(os_get_nic_port_instances(zota_glob.nic_port_instances), 0u);
    EXPECT_EQ(zota_glob.nic_port_instances[0], wire::kNoHandle);
    EXPECT_EQ(drv.closed, std::vector<int>{100}); // the device is not left open
}

// A NIC device that does not open, or opens and does not answer the chip
// information request, tells nothing of the ports behind it: the count
// fails (it is not 0 ports), says why, and leaves the device closed.
TEST_F(NicPorts, ADeviceThatCannotBeAskedIsAFailedCountNotNone) {
    write_esx_conf(root, chips);
    // Each case names the failure, says whether the node opens, and gives a fragment the log must
    // contain.
    struct Case {
        const char* what;
        bool opens;
        const char* logged;
    } cases[] = {
        {"node does not open", false, "could not open device node: "},
        {"chip information fails", true,
         "enumerate_kx_nics: ioctl_get_chipinfo failed with status"},
    };
    // Records from the previous case are cleared, so each case's opens, requests and closes are
    // judged on their own.
    for (const Case& c : cases) {
        drv.nodes.clear();
        drv.closed.clear();
        drv.requests.clear();
        if (c.opens) drv.nodes.insert(std::string(wire::kNicNode));
        // Every request fails with EIO, so an opened device cannot answer chip information.
        drv.answer = [](unsigned long, std::span<std::uint8_t>, int* err) {
            *err = EIO;
            return -1;
        };
        // 77 is a sentinel: a failed count must leave the caller's value untouched, and the return
        // of 1 marks the failure.
        std::uint32_t count = 77;
        EXPECT_EQ(os_count_nic_ports(zota_glob.nic_port_instances, &count), 1u) << c.what;
        EXPECT_EQ(count, 77u) << c.what;
        EXPECT_EQ(os_get_nic_port_instances(zota_glob.nic_port_instances), 0u) << c.what;
        EXPECT_EQ(zota_glob.nic_port_instances[0], wire::kNoHandle) << c.what;
        // open_error is set only when the node did not open. chip_unread is set only when the node
        // opened but its request failed.
        const NicReach reach = os_last_nic_reach();
        EXPECT_EQ(reach.open_error != 0, !c.opens) << c.what;
        EXPECT_EQ(reach.chip_unread, c.opens) << c.what;
        EXPECT_NE(root.log().find(c.logged), std::string::npos) << c.what;
        // Nothing is sent without a handle; an opened device is closed again.
        EXPECT_EQ(drv.requests.empty(), !c.opens) << c.what;
        EXPECT_EQ(drv.closed.empty(), !c.opens) << c.what;
    }
}

TEST_F(NicPorts, MtuAndVirtualFunctionRequestsAddressThePort) {
    write_esx_conf(root, chips);
    // The count is kept in nic_valid_hba and the handles are released, yet the port requests below
    // still succeed.
    zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
    os_put_nic_port_instances(zota_glob.nic_port_instances);
    drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
        if (n == wire::kReqNicChipInfo) answer_chip_info(b, chips);
        if (n == wire::kReqNicMtu) {
            // The answer area begins at kPortReqAnswer in the driver buffer. The caller's ans
            // receives it from offset 0, as the checks below read it.
            le::put_u8(b, wire::kPortReqAnswer + wire::kMtuAnsLinkDownReason, 2);
            le::put_u16(b, wire::kPortReqAnswer + wire::kMtuAnsMtu, 9000);
        }
        if (n == wire::kReqNicVirtFunctions)
            le::put_u8(b, wire::kPortReqAnswer + wire::kVfAnsNumberVfs, 4);
        return 0;
    };
    std::array<std::uint8_t, wire::kPortAnswerBytes> ans{};
    // Ports count from 1 in device order, so port 3 is {7, 2, 4}, and the request's first three
    // bytes carry 7, 2, 4.
    ASSERT_EQ(ioctl_get_mtu(3, ans), 0u);
    EXPECT_EQ(le::u16(ans, wire::kMtuAnsMtu), 9000);
    EXPECT_EQ(ans[wire::kMtuAnsLinkDownReason], 2);
    const auto& req = drv.requests.back();
    EXPECT_EQ(req.number, wire::kReqNicMtu);
    EXPECT_EQ(req.bytes.size(), wire::kPortRequestBytes);
    EXPECT_EQ(req.bytes[0], 7);
    EXPECT_EQ(req.bytes[1], 2);
    EXPECT_EQ(req.bytes[2], 4);
    std::uint32_t vfs = 0;
    ASSERT_EQ(ioctl_get_virt_f_info(1, ans, &vfs), 0u);
    EXPECT_EQ(vfs, 4u);
    // There are four NIC ports numbered 1 to 4, so port 5 fails with 1.
    EXPECT_EQ(ioctl_get_mtu(5, ans), 1u); // only four NIC ports
}

// The PCI configuration request carries the caller's buffer address as a 64-bit value at
// kPciConfDataAddr. The handler writes through that pointer, so v receives the value only if the
// function passes the address of its own buffer.
TEST_F(NicPorts, TamrinConfigurationReadGoesThroughTheCallersBuffer) {
    write_esx_conf(root, chips);
    zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
    drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
        if (n == wire::kReqNicChipInfo) answer_chip_info(b, chips);
        if (n == wire::kReqNicPciConfig) {
            EXPECT_EQ(le::u32(b, wire::kPciConfOffset), 164u);
            EXPECT_EQ(le::u32(b, wire::kPciConfDataLength), 4u);
            auto* dst = reinterpret_cast<std::uint8_t*>(
                static_cast<std::uintptr_t>(le::u64(b, wire::kPciConfDataAddr)));
            le::put_u32(std::span(dst, 4), 0, 0x00832000u);
        }
        return 0;
    };
    std::uint32_t v = 0;
    ASSERT_EQ(ioctl_tamrin_read_pci_conf(2, &v), 0u);
    EXPECT_EQ(v, 0x00832000u);
}

} // namespace
