// What the command wrappers send and hand back, and their special cases.
#include "fake_driver.h"
#include "test_env.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

class Commands : public ::testing::Test {
  protected:
    HostRoot root;
    FakeDriver drv;
    void SetUp() override {
        zota_glob.port_instances[0] = 7;
        zota_glob.valid_hba = 1;
    }
};

// What a few wrappers put on the wire, read from the sent bytes at the
// command header's own offsets (opcode at 0, subsystem at 1, timeout at 4,
// request length at 8, version at 12, all little-endian) rather than through
// the catalogue.
TEST_F(Commands, WrappersSendTheirCommandsHeader) {
    set_protocol(0, wire::kProtocolIscsi);
    std::vector<std::uint8_t> buf(8208);
    std::uint16_t size = 0;
    struct Case {
        const char* name;
        std::function<std::uint32_t()> send;
        std::uint8_t subsystem, opcode;
        std::uint32_t length;
        std::uint8_t version;
    } cases[] = {
        {"get_linkstatus", [&] { return ioctl_get_linkstatus(1, buf, 0, 0, wire::kProtocolIscsi); },
         1, 5, 12, 1},
        {"fetch_controller_attribs",
         [&] { return ioctl_fetch_controller_attribs(1, buf, 0, 0, wire::kProtocolIscsi); }, 1, 32,
         540, 0},
        {"get_discoveryparams", [&] { return ioctl_get_discoveryparams(1, buf, 0, 0); }, 2, 28, 888,
         0},
        {"get_a_session_size", [&] { return ioctl_get_a_session_size(1, buf, &size, 0, 0); }, 6, 14,
         1164, 0},
        {"login_target", [&] { return ioctl_login_target(1, buf, 0, 0); }, 6, 23, 1420, 0},
        {"ddr_dma_test", [&] { return ioctl_ddr_dma_test(1, buf, 0, 0, 0); }, 11, 17, 8208, 0},
        {"read_fruvpd_data",
         [&] { return ioctl_read_fruvpd_data(1, buf, 64, 0, 0, wire::kProtocolIscsi); }, 19, 3, 64,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drv.requests.clear();
        ASSERT_EQ(c.send(), 0u);
        ASSERT_EQ(drv.requests.size(), 1u);
        const FakeRequest& r = drv.requests.back();
        EXPECT_EQ(r.number, 0x4580u);
        ASSERT_EQ(r.bytes.size(), 16u + c.length);
        const std::uint8_t* h = r.bytes.data();
        EXPECT_EQ(h[0], c.opcode);
        EXPECT_EQ(h[1], c.subsystem);
        EXPECT_EQ(h[4] | h[5] << 8 | h[6] << 16 | h[7] << 24, 120);
        EXPECT_EQ(std::uint32_t(h[8] | h[9] << 8 | h[10] << 16 | h[11] << 24), c.length);
        EXPECT_EQ(h[12], c.version);
    }
}

// An answer laid down by the firmware at its documented offsets reaches the
// caller's buffer and reads back through the record's named fields; a size
// query hands back the answer length from response bytes 12..15.
TEST_F(Commands, AnswersReachTheCallerAndDecode) {
    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        // The response header over the request's: status 0, additional
        // status 0, 540 bytes answered.
        b[4] = 0, b[5] = 0, b[12] = 0x1C, b[13] = 0x02, b[14] = 0, b[15] = 0;
        std::uint8_t* p = b.data() + 16;
        std::memcpy(p + 352, "7.1.2", 5);   // driver version
        p[417] = 0x01;                      // u32 at 416: bit 8, PHY loopback
        p[508] = 3, p[509] = 2, p[510] = 1; // PCI bus, device, function
        return 0;
    };
    std::vector<std::uint8_t> attrs(540);
    ASSERT_EQ(ioctl_fetch_controller_attribs(1, attrs, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(le::text(attrs, wire::kAttrDriverVersion, wire::kAttrTextBytes), "7.1.2");
    EXPECT_EQ(le::u32(attrs, wire::kAttrFeatureFlags), 0x100u);
    EXPECT_EQ(attrs[wire::kAttrPciBus], 3);
    EXPECT_EQ(attrs[wire::kAttrPciDevice], 2);
    EXPECT_EQ(attrs[wire::kAttrPciFunction], 1);

    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        b[4] = 4, b[5] = 0; // status 4: the answer is longer than the query's buffer
        b[12] = 0x2C, b[13] = 0x07, b[14] = 0, b[15] = 0; // 1836: a session, two connections
        return 0;
    };
    std::vector<std::uint8_t> query(1164);
    std::uint16_t size = 0;
    ASSERT_EQ(ioctl_get_a_session_size(1, query, &size, 0, 0), 0u);
    EXPECT_EQ(size, 1836);
}

TEST_F(Commands, CallerLengthsAndTheFatWindow) {
    std::vector<std::uint8_t> buf(300);
    ASSERT_EQ(ioctl_get_vpd_data(1, buf, 256, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(le::u32(drv.requests.back().bytes, wire::kHdrRequestLength), 256u);
    set_protocol(0, wire::kProtocolIscsi);
    ASSERT_EQ(ioctl_retrieve_fat(1, buf, 100, 0, 0, 0), 0u);
    EXPECT_EQ(le::u32(drv.requests.back().bytes, wire::kHdrRequestLength), 120u);
    std::vector<std::uint8_t> huge(70000);
    EXPECT_EQ(ioctl_get_vpd_data(1, huge, 70000, 0, 0, wire::kProtocolIscsi), 1u);
}

// A buffer shorter than what the command sends or reads back is refused
// before anything reaches the driver: the answer would land past its end.
TEST_F(Commands, ShortBuffersAreRefusedBeforeAnythingIsSent) {
    std::vector<std::uint8_t> buf(539);
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, buf, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_EQ(ioctl_get_vpd_data(1, buf, 540, 0, 0, wire::kProtocolIscsi), 1u);
    set_protocol(0, wire::kProtocolIscsi);
    EXPECT_EQ(ioctl_retrieve_fat(1, buf, 520, 0, 0, 0), 1u); // 520 + the 20-byte window
    std::vector<std::uint8_t> direct(64000);                 // no room for the header
    EXPECT_EQ(ioctl_get_available_personalities(1, direct, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_TRUE(drv.requests.empty());
    // An empty payload is enough for a command that has none, and the zeroed
    // size query never touches the caller's buffer.
    std::uint16_t size = 0;
    EXPECT_EQ(ioctl_start_management_service(1, {}, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(ioctl_get_plogintgtidbuffersize(1, {}, &size, 0, 0), 0u);
    EXPECT_EQ(ioctl_get_vpd_data(1, buf, 539, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(drv.requests.size(), 3u);
}

TEST_F(Commands, FunctionChoiceRefusals) {
    std::uint8_t p[132] = {};
    EXPECT_EQ(ioctl_set_mac(1, p, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_EQ(ioctl_get_pcie_info(1, p, 0, 0, wire::kProtocolNic), 1u);
    EXPECT_EQ(ioctl_get_linkstatus(1, p, 0, 0, wire::kProtocolFcoe), 1u);
    EXPECT_EQ(ioctl_get_fw_config(1, p, 0, 0, 5), 1u); // adapter 5 has no function
    EXPECT_TRUE(drv.requests.empty());
}

TEST_F(Commands, ConfigSignatureOfANicOnlyAdapterIsLeftAlone) {
    set_protocol(1, wire::kProtocolNic);
    std::uint8_t p[132];
    std::fill(std::begin(p), std::end(p), 0xEE);
    EXPECT_EQ(ioctl_get_config_sign(1, p, 0, 0, 1), 0u);
    EXPECT_EQ(p[0], 0xEE);
    EXPECT_TRUE(drv.requests.empty());
    EXPECT_EQ(ioctl_get_config_sign(1, p, 0, 0, 2), 1u); // no function at all
    set_protocol(0, wire::kProtocolNic);
    set_protocol(0, wire::kProtocolIscsi); // iSCSI preferred when both exist
    EXPECT_EQ(get_the_protocol(0), wire::kProtocolIscsi);
    EXPECT_EQ(ioctl_get_config_sign(1, p, 0, 0, 0), 0u);
    EXPECT_EQ(drv.requests.back().number, wire::kReqIscsiPassThrough);
}

TEST_F(Commands, PersistentLoginSizeQuerySendsZeros) {
    std::uint8_t p[40];
    std::fill(std::begin(p), std::end(p), 0x77);
    std::uint16_t size = 0;
    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        wire::put_response(b, {0, 0, 480});
        return 0;
    };
    EXPECT_EQ(ioctl_get_plogintgtidbuffersize(1, p, &size, 0, 0), 0u);
    EXPECT_EQ(size, 480);
    const auto& b = drv.requests.back().bytes;
    ASSERT_EQ(b.size(), 56u);
    EXPECT_TRUE(std::all_of(b.begin() + 16, b.end(), [](auto x) { return x == 0; }));
    EXPECT_EQ(p[0], 0x77);
}

TEST_F(Commands, PersonalityQueryUsesTheCallersWholeBuffer) {
    std::vector<std::uint8_t> buf(16 + 64000);
    drv.answer = [](unsigned long, std::span<std::uint8_t> b, int*) {
        b[16] = 3;
        wire::put_response(b, {66, 0, 0});
        return 0;
    };
    EXPECT_EQ(ioctl_get_available_personalities(1, buf, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_EQ(last_status_code(), 148u);
    EXPECT_EQ(buf[16], 3);
    EXPECT_EQ(buf[wire::kHdrPageCode], 113);
    EXPECT_EQ(drv.requests.back().bytes.size(), buf.size());
    EXPECT_NE(root.log().find("ioctl_get_available_personalities: actual response length is 0\n"),
              std::string::npos);
}

} // namespace
