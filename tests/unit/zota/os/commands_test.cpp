// The command catalogue and the wrappers' special cases.
#include "fake_driver.h"
#include "test_env.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"

#include <gtest/gtest.h>

namespace wire = zx::wire;
namespace le = zx::le;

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

TEST_F(Commands, CatalogueRowsAreWhatTheWrappersSend) {
    struct Case {
        const char* name;
        int sub, op, len;
    } cases[] = {{"fetch_controller_attribs", 1, 32, 540},
                 {"get_config_sign", 1, 78, 132},
                 {"login_target", 6, 23, 1420},
                 {"ddr_dma_test", 11, 17, 8208},
                 {"read_fruvpd_data", 19, 3, 0}};
    for (const auto& c : cases) {
        const zx::os::CommandRow* r = zx::os::find_command(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->subsystem, c.sub) << c.name;
        EXPECT_EQ(r->opcode, c.op) << c.name;
        EXPECT_EQ(r->length, c.len) << c.name;
    }
    std::uint8_t attrs[540] = {};
    ASSERT_EQ(ioctl_fetch_controller_attribs(1, attrs, 0, 0, wire::kProtocolIscsi), 0u);
    const auto& b = drv.requests.back().bytes;
    EXPECT_EQ(b.size(), 16u + 540u);
    EXPECT_EQ(b[wire::kHdrPageCode], 32);
    EXPECT_EQ(le::u32(b, wire::kHdrRequestLength), 540u);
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
