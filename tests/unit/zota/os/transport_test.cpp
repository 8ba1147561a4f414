// The command transport: bytes handed to the driver, answers handed back.
#include "nic_setup.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/transport.h"
#include "zota/os/wire/command_wire.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Fixture with iSCSI port handles 7 and 9, a fake driver that opens the NIC node, and one chip
// with two functions written to the config. Together these give a NIC port table of two entries.
class Transport : public ::testing::Test {
  protected:
    HostRoot root;
    FakeDriver drv;
    std::vector<ChipDevice> chips{{3, 0, {0, 1}}};
    // Firmware reply for pass-through requests: status, additional, length.
    std::uint8_t status = 0, additional = 0;
    std::uint32_t actual = 0;

    void SetUp() override {
        zota_glob.port_instances[0] = 7;
        zota_glob.port_instances[1] = 9;
        zota_glob.valid_hba = 2;
        drv.nodes.insert(std::string(wire::kNicNode));
        // Chip-info requests get the chip list. iSCSI pass-through gets the response at the start
        // of the buffer, and NIC pass-through gets it past the envelope prefix at kEnvCommand.
        // Every driver call itself reports 0.
        drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
            if (n == wire::kReqNicChipInfo) {
                answer_chip_info(b, chips);
            } else if (n == wire::kReqIscsiPassThrough) {
                wire::put_response(b, {status, additional, actual});
            } else if (n == wire::kReqNicPassThrough) {
                wire::put_response(b.subspan(wire::kEnvCommand), {status, additional, actual});
            }
            return 0;
        };
        write_esx_conf(root, chips);
        // Builds the NIC port table from the config and chip info, then stores it back. The assert
        // confirms that the two functions became two ports.
        zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
        os_put_nic_port_instances(zota_glob.nic_port_instances);
        ASSERT_EQ(zota_glob.nic_valid_hba, 2u);
        // Drops the set-up requests such as chip info, so tests count only the commands they send.
        drv.requests.clear();
    }

    // Keeps the recorded requests with the given request number, in the order they were sent.
    std::vector<FakeRequest> sent(unsigned long number) const {
        std::vector<FakeRequest> out;
        for (const auto& r : drv.requests)
            if (r.number == number) out.push_back(r);
        return out;
    }
};

// Port index 2 selects entry 1 of port_instances, which is handle 9. The 16-byte header is
// followed by the four payload bytes unchanged, making the 20 bytes given as the total.
TEST_F(Transport, IscsiCommandHeaderGoldenBytes) {
    std::uint8_t payload[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    ASSERT_EQ(IssueIOCTLWithPayLoad(2, 0x20, 1, 4, 20, payload, kDirectionRead, 2, 1), 0u);
    auto reqs = sent(wire::kReqIscsiPassThrough);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].handle, 9);
    const std::vector<std::uint8_t> golden = {
        0x20, 0x01, 0x01, 0x02, 120, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(reqs[0].bytes, golden);
}

// NIC port 2 uses entry 1 of the chip list: bus 3, device 0, function 1. The envelope is an
// 18-byte signature, three location bytes, the 16-byte header, then the payload.
// ioctl_get_linkstatus sends version 1 and the next command goes back to 0.
TEST_F(Transport, NicEnvelopeCarriesSignatureLocationAndVersionForOneCommandOnly) {
    std::uint8_t payload[12] = {};
    ASSERT_EQ(ioctl_get_linkstatus(2, payload, 0, 1, wire::kProtocolNic), 0u);
    ASSERT_EQ(ioctl_get_NIC_link_params(2, payload, 0, 1, wire::kProtocolNic), 0u);
    auto reqs = sent(wire::kReqNicPassThrough);
    ASSERT_EQ(reqs.size(), 2u);
    const auto& env = reqs[0].bytes;
    // 12 payload bytes plus 37 = 18 signature + 3 location + 16 header.
    ASSERT_EQ(env.size(), 12u + 37u);
    EXPECT_EQ(std::string(env.begin(), env.begin() + 18), "PELORASTRIDER CORP");
    EXPECT_EQ(env[18], 3); // nic_port_pci entry 1: bus 3, device 0, function 1
    EXPECT_EQ(env[19], 0);
    EXPECT_EQ(env[20], 1);
    const std::vector<std::uint8_t> header(env.begin() + 21, env.begin() + 37);
    const std::vector<std::uint8_t> golden = {5, 1, 1, 0, 30, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(header, golden);
    EXPECT_EQ(reqs[1].bytes[21 + wire::kHdrVersion], 0);
    // The NIC device is opened for the command and closed after it.
    EXPECT_EQ(zota_glob.nic_port_instances[0], wire::kNoHandle);
}

// With no payload, the iSCSI request is the bare 16-byte header and the NIC request the bare
// 37-byte envelope. The opcode sits at the first header byte (offset 21) and the request length is
// zero.
TEST_F(Transport, ZeroLengthCommandIsBareHeaderOrBareEnvelope) {
    ASSERT_EQ(ioctl_start_management_service(1, {}, 0, 0, wire::kProtocolIscsi), 0u);
    ASSERT_EQ(ioctl_start_management_service(1, {}, 0, 0, wire::kProtocolNic), 0u);
    ASSERT_EQ(sent(wire::kReqIscsiPassThrough).at(0).bytes.size(), 16u);
    auto env = sent(wire::kReqNicPassThrough).at(0).bytes;
    ASSERT_EQ(env.size(), 37u);
    EXPECT_EQ(env[21], 88);
    EXPECT_EQ(le::u32(env, 21 + wire::kHdrRequestLength), 0u);
}

// Time-outs in seconds. Opcode 18 gets 20 under subsystem 2 and 4 elsewhere, whatever the
// protocol. Opcode 1 in subsystem 1 gets 120 for protocol 1 but 30 for protocol 2.
TEST(TimeoutTable, OpcodeSubsystemAndFunctionDecide) {
    struct Case {
        std::uint8_t op, sub;
        std::uint32_t protocol, timeout;
    } cases[] = {
        {18, 2, 1, 20}, {18, 2, 2, 20}, {18, 11, 1, 4}, {18, 11, 2, 4},
        {1, 1, 1, 120}, {1, 1, 2, 30},  {88, 1, 2, 30}, {23, 6, 1, 120},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wire::command_timeout(c.op, c.sub, c.protocol), c.timeout)
            << "opcode " << int(c.op) << " subsystem " << int(c.sub);
}

// The answer puts a marker byte just past the 16-byte header and a failed response (status 1,
// additional 24). The marker arriving in payload[0] shows the payload is copied back anyway, while
// the failure maps to 32 and is recorded.
TEST_F(Transport, AnswerIsCopiedBackEvenWhenTheFirmwareFails) {
    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        b[16] = 0x5A;
        wire::put_response(b, {1, 24, 0});
        return 0;
    };
    std::uint8_t payload[8] = {};
    // A failed DHCP change is a failure (with its message), not a success.
    EXPECT_EQ(ioctl_release_dhcp(1, payload, 0, 0), 32u);
    EXPECT_EQ(payload[0], 0x5A);
    EXPECT_EQ(last_status_code(), 32u);
}

// Status 4 elsewhere means a short buffer (30 in the status table). For the size query it is
// success, and the firmware's length of 3000 is handed back. Status 5 with no additional status
// then maps to 195.
TEST_F(Transport, SizeQuerySucceedsOnStatus4WithTheFirmwareSize) {
    status = 4;
    actual = 3000;
    std::uint8_t payload[1164] = {};
    std::uint16_t size = 0;
    EXPECT_EQ(ioctl_get_a_session_size(1, payload, &size, 0, 0), 0u);
    EXPECT_EQ(size, 3000);
    status = 5;
    additional = 0;
    EXPECT_EQ(ioctl_get_a_session_size(1, payload, &size, 0, 0), 195u);
}

// Even with only errors logged, additional status 23 maps to 1 with 51 recorded but writes no
// failure line. Additional status 21 writes it, with opcode 0x2c and subsystem 0x1.
TEST_F(Transport, AdditionalStatus23SuppressesTheLogButNotTheMapping) {
    zota_debug_level = ZOTA_ERROR;
    status = 1;
    additional = 23;
    std::uint8_t payload[4] = {};
    EXPECT_EQ(ioctl_get_domain(1, payload, 0, 0), 1u);
    EXPECT_EQ(last_status_code(), 51u);
    EXPECT_EQ(root.log().find("failed with status"), std::string::npos);
    additional = 21;
    EXPECT_EQ(ioctl_get_domain(1, payload, 0, 0), 1u);
    EXPECT_NE(root.log().find("The IOCTL with opcode:0x2c subsystem:0x1 failed with status 0x1"),
              std::string::npos);
}

// The first reply succeeds and the second carries status 44. The all-ports walk sends to handle 7,
// then handle 9, and returns 54, the result for the last port, not the first port's 0.
TEST_F(Transport, AllPortsSendsToEachIscsiPortAndReturnsTheLast) {
    int n = 0;
    drv.answer = [&](unsigned long, std::span<std::uint8_t> b, int*) {
        wire::put_response(b, {static_cast<std::uint8_t>(n++ == 0 ? 0 : 44), 0, 0});
        return 0;
    };
    std::uint8_t payload[4] = {};
    EXPECT_EQ(ioctl_get_domain(kZotaAllPorts, payload, 0, 0), 54u);
    auto reqs = sent(wire::kReqIscsiPassThrough);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].handle, 7);
    EXPECT_EQ(reqs[1].handle, 9);
}

// Chip info still answers, so only the command fails. A -1 with EINVAL maps to 1 and logs errno
// 22. EIO becomes 282 on the iSCSI path but stays 1 on the NIC path.
TEST_F(Transport, RefusedDriverRequestIsAFailureAndEioIsTheArmTimeout) {
    int err_to_give = EINVAL;
    drv.answer = [&](unsigned long n, std::span<std::uint8_t> b, int* err) {
        if (n == wire::kReqNicChipInfo) {
            answer_chip_info(b, chips);
            return 0;
        }
        *err = err_to_give;
        return -1;
    };
    std::uint8_t payload[540] = {};
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, payload, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_NE(root.log().find("Unable to process command ioctl_result = -1 errno = 22"),
              std::string::npos);
    err_to_give = EIO;
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, payload, 0, 0, wire::kProtocolIscsi), 282u);
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, payload, 0, 0, wire::kProtocolNic), 1u);
}

// Index 3 finds no handle in entry 2, index 0 is below the first port, and NIC index 3 is past the
// two NIC ports, so none reach the driver. The direct send fails because 32 payload bytes exceed
// 20 minus the 16-byte header.
TEST_F(Transport, PortIndexesOutsideTheTablesSendNothing) {
    std::uint8_t payload[4] = {};
    EXPECT_EQ(ioctl_get_domain(3, payload, 0, 0), 1u); // no handle in entry 2
    EXPECT_EQ(ioctl_get_domain(0, payload, 0, 0), 1u);
    EXPECT_EQ(ioctl_get_port_state(3, payload, 0, 0, wire::kProtocolNic), 1u); // 2 NIC ports
    EXPECT_TRUE(drv.requests.empty());
    EXPECT_EQ(Send_Ioctl_PayLoad(7, 1, 1, 32, 20, payload, 1, 0, 0, 1, 1), 1u); // 32 > 20 - 16
}

// Records the last port-change callback's arguments and counts its calls across tests.
std::uint32_t seen_before = 0, seen_now = 0, calls = 0;
void note_change(std::uint32_t before, std::uint32_t now) {
    seen_before = before;
    seen_now = now;
    ++calls;
}

// A second chip makes the config list three ports while the table holds two. The command fails
// before anything is sent, the handler sees 2 then 3 once, the count is left at 2 and the NIC
// handle is closed.
TEST_F(Transport, ChangedNicPortCountStopsTheCommandAndAsksForARebuild) {
    zota_os_set_port_change_handler(note_change);
    chips = {{3, 0, {0, 1}}, {5, 0, {0}}};
    write_esx_conf(root, chips);
    std::uint8_t payload[12] = {};
    EXPECT_EQ(ioctl_get_linkstatus(kZotaAllPorts, payload, 0, 0, wire::kProtocolNic),
              kZotaStatusPortsChanged);
    EXPECT_EQ(calls, 1u); // the all-ports walk stopped at the first port
    EXPECT_EQ(seen_before, 2u);
    EXPECT_EQ(seen_now, 3u);
    EXPECT_TRUE(sent(wire::kReqNicPassThrough).empty());
    EXPECT_EQ(zota_glob.nic_valid_hba, 2u); // left for the rebuild to change
    EXPECT_EQ(zota_glob.nic_port_instances[0], wire::kNoHandle);
    EXPECT_EQ(last_status_code(), kZotaStatusPortsChanged);
    // Requests 4, 7 and 8 take the same road.
    std::array<std::uint8_t, wire::kPortAnswerBytes> ans{};
    // A command with its own answer buffer hits the same port-count check.
    EXPECT_EQ(ioctl_get_mtu(1, ans), kZotaStatusPortsChanged);
    // Once the owner re-reads the ports, commands flow again.
    zota_glob.nic_valid_hba = 3;
    EXPECT_EQ(ioctl_get_linkstatus(3, payload, 0, 0, wire::kProtocolNic), 0u);
    EXPECT_EQ(sent(wire::kReqNicPassThrough).at(0).bytes[18], 5);
    zota_os_set_port_change_handler(nullptr);
}

// Without the config the port count cannot be read. The command fails with kZotaStatusFailed, no
// callback fires, the count stays 2 and nothing is sent.
TEST_F(Transport, APortCountThatFailsIsNoChangeOfPorts) {
    zota_os_set_port_change_handler(note_change);
    const std::uint32_t calls_before = calls;
    std::filesystem::remove(root.path() + "/etc/vmware/esx.conf");
    std::uint8_t payload[12] = {};
    EXPECT_EQ(ioctl_get_linkstatus(1, payload, 0, 0, wire::kProtocolNic), kZotaStatusFailed);
    EXPECT_EQ(calls, calls_before);
    EXPECT_EQ(zota_glob.nic_valid_hba, 2u);
    EXPECT_TRUE(sent(wire::kReqNicPassThrough).empty());
    EXPECT_EQ(zota_glob.nic_port_instances[0], wire::kNoHandle);
    zota_os_set_port_change_handler(nullptr);
}

// Two threads send 200 commands each through NIC port 1. Versions are 1 or 0, so a sum of exactly
// 200 means each ioctl_get_linkstatus request kept version 1 and no ioctl_get_NIC_link_params
// request picked it up.
TEST_F(Transport, ConcurrentCommandsKeepTheirOwnVersion) {
    auto worker = [](bool v1) {
        std::uint8_t payload[64] = {};
        for (int i = 0; i < 200; ++i) {
            if (v1)
                ioctl_get_linkstatus(1, payload, 0, 0, wire::kProtocolNic);
            else
                ioctl_get_NIC_link_params(1, payload, 0, 0, wire::kProtocolNic);
        }
    };
    std::thread a(worker, true), b(worker, false);
    a.join();
    b.join();
    auto reqs = sent(wire::kReqNicPassThrough);
    // 400 requests means no command was lost or merged.
    ASSERT_EQ(reqs.size(), 400u);
    int v1 = 0;
    for (const auto& r : reqs)
        v1 += r.bytes[21 + wire::kHdrVersion];
    EXPECT_EQ(v1, 200);
}

} // namespace
