// The flash writer and the component query: the chunk framing on the wire
// and what each kind of failure hands back.
#include "nic_setup.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/flash_wire.h"

#include <gtest/gtest.h>
#include <numeric>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// An upgrade request: marker, flash type, length, zero, then data whose
// bytes differ from chunk to chunk.
std::vector<std::uint8_t> upgrade_request(std::uint32_t type, std::uint32_t length,
                                          std::uint32_t marker = 1) {
    // The buffer is a kUpgData-byte header followed by length data bytes.
    std::vector<std::uint8_t> r(wire::kUpgData + length);
    le::put_u32(r, wire::kUpgMarker, marker);
    le::put_u32(r, wire::kUpgFlashType, type);
    le::put_u32(r, wire::kUpgLength, length);
    for (std::uint32_t i = 0; i < length; ++i)
        r[wire::kUpgData + i] = static_cast<std::uint8_t>(i * 7 + i / 509);
    return r;
}

class Flash : public ::testing::Test {
  protected:
    HostRoot root;
    FakeDriver drv;
    // Pass-through answers, by request position: status and additional.
    std::map<std::size_t, std::pair<std::uint8_t, std::uint8_t>> fail_at;

    void SetUp() override {
        // Slot 0 holds handle 7, and every request sent for port 1 must carry it.
        zota_glob.port_instances[0] = 7;
        zota_glob.valid_hba = 1;
        drv.answer = [this](unsigned long n, std::span<std::uint8_t> b, int*) {
            // For NIC pass-through the command follows the envelope at kEnvCommand. For iSCSI the
            // command is the whole buffer.
            auto cmd = n == wire::kReqNicPassThrough ? b.subspan(wire::kEnvCommand) : b;
            // FakeDriver records a request before it calls answer, so size() - 1 is the index of
            // the request being answered.
            auto f = fail_at.find(drv.requests.size() - 1);
            if (f != fail_at.end())
                wire::put_response(cmd, {f->second.first, f->second.second, 0});
            else
                wire::put_response(cmd, {});
            return 0;
        };
    }
};

TEST_F(Flash, ComponentsAreSentInChunksWithSaveThenFlash) {
    struct Case {
        std::uint32_t type, length;
        std::vector<std::uint32_t> chunks;
        std::uint32_t save_op, last_op;
    };
    // Data splits into chunks of at most 32768 bytes, except type 6, which uses 512. For example,
    // 1300 bytes split into 512, 512 and 276. Every chunk but the last carries save_op, and the
    // last carries last_op: 2 then 1 for most types, and 10 then 9 for type 192.
    const Case cases[] = {
        {0, 0x40000, std::vector<std::uint32_t>(8, 32768), 2, 1},
        {192, 0x40000, std::vector<std::uint32_t>(8, 32768), 10, 9},
        {9, 32768 + 100, {32768, 100}, 2, 1},
        {6, 1300, {512, 512, 276}, 2, 1},
        {1, 5, {5}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        drv.requests.clear();
        auto request = upgrade_request(c.type, c.length);
        ASSERT_EQ(ioctl_upgrade_flash(1, request, 3, 1, wire::kProtocolIscsi), 0u);
        ASSERT_EQ(drv.requests.size(), c.chunks.size());
        std::uint32_t offset = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            const auto& b = drv.requests[i].bytes;
            EXPECT_EQ(drv.requests[i].handle, 7);
            // Every chunk travels in the same 16 + 32788 bytes whatever its length, and the tail
            // past the data must be zero.
            ASSERT_EQ(b.size(), 16u + 32788u);
            EXPECT_EQ(b[wire::kHdrPageCode], 7);
            EXPECT_EQ(b[wire::kHdrSubsystem], 1);
            EXPECT_EQ(b[wire::kHdrPortNumber], 1);
            EXPECT_EQ(b[wire::kHdrDomain], 3);
            // The iSCSI path sets a 120 timeout, while the NIC path below expects 30.
            EXPECT_EQ(le::u32(b, wire::kHdrTimeout), 120u);
            EXPECT_EQ(le::u32(b, wire::kHdrRequestLength), 32788u);
            EXPECT_EQ(b[wire::kHdrVersion], 0);
            auto p = std::span(b).subspan(16);
            bool last = i + 1 == c.chunks.size();
            EXPECT_EQ(le::u32(p, 0), last ? c.last_op : c.save_op) << "chunk " << i;
            EXPECT_EQ(le::u32(p, 4), c.type);
            EXPECT_EQ(le::u32(p, 8), c.chunks[i]);
            EXPECT_EQ(le::u32(p, 12), 0u);
            // Each chunk's data must equal the request data at the running offset, which is the
            // sum of the earlier chunk lengths.
            EXPECT_TRUE(std::equal(p.begin() + 16, p.begin() + 16 + c.chunks[i],
                                   request.begin() + 16 + offset))
                << "chunk " << i;
            EXPECT_TRUE(
                std::all_of(p.begin() + 16 + c.chunks[i], p.end(), [](auto x) { return x == 0; }))
                << "chunk " << i;
            offset += c.chunks[i];
        }
        // The chunk lengths together cover the whole declared length.
        EXPECT_EQ(offset, c.length);
    }
}

TEST_F(Flash, ThroughTheNicFunctionTheChunkRidesInTheEnvelope) {
    std::vector<ChipDevice> chips{{4, 0, {0, 1}}};
    drv.nodes.insert(std::string(wire::kNicNode));
    // plain keeps the fixture's answer, so pass-through requests still get a status response.
    auto plain = drv.answer;
    drv.answer = [&](unsigned long n, std::span<std::uint8_t> b, int* e) {
        if (n == wire::kReqNicChipInfo) {
            answer_chip_info(b, chips);
            return 0;
        }
        return plain(n, b, e);
    };
    write_esx_conf(root, chips);
    zota_glob.nic_valid_hba = os_get_nic_port_instances(zota_glob.nic_port_instances);
    // The handles are released and the request list cleared, so only the flash walk's requests are
    // inspected.
    os_put_nic_port_instances(zota_glob.nic_port_instances);
    drv.requests.clear();

    // 40000 bytes give a 32768-byte chunk, then 7232 bytes, which means two envelopes.
    auto request = upgrade_request(2, 40000);
    ASSERT_EQ(ioctl_upgrade_flash(2, request, 0, 1, wire::kProtocolNic), 0u);
    std::vector<std::vector<std::uint8_t>> envelopes;
    for (const auto& r : drv.requests)
        if (r.number == wire::kReqNicPassThrough) envelopes.push_back(r.bytes);
    ASSERT_EQ(envelopes.size(), 2u);
    const auto& last = envelopes[1];
    // The envelope is 37 bytes longer than the 32788-byte command part. It names bus 4 and
    // function 1, because port 2 is the chip's second function.
    ASSERT_EQ(last.size(), 37u + 32788u);
    EXPECT_EQ(last[wire::kEnvBus], 4);
    EXPECT_EQ(last[wire::kEnvFunction], 1);
    auto cmd = std::span(last).subspan(wire::kEnvCommand);
    EXPECT_EQ(le::u32(cmd, wire::kHdrTimeout), 30u);
    EXPECT_EQ(le::u32(cmd, 16 + 0), 1u);              // flash
    EXPECT_EQ(le::u32(cmd, 16 + 8), 40000u - 32768u); // the rest
}

TEST_F(Flash, NothingIsSentForAnInvalidMarkerOrAnUnfitRequest) {
    // Markers 0 and 2 return 0 and send nothing. The next four cases, a declared length larger
    // than the data, a 12-byte request, the FCoE protocol and port 0, each return 1, and none of
    // them sends anything.
    auto request = upgrade_request(0, 100, 0);
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 0u);
    request = upgrade_request(0, 100, 2);
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 0u);
    // A length field larger than the request itself.
    request = upgrade_request(0, 100);
    le::put_u32(request, wire::kUpgLength, 101);
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 1u);
    request = upgrade_request(0, 100);
    EXPECT_EQ(ioctl_upgrade_flash(1, std::span(request).first(12), 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolFcoe), 1u);
    EXPECT_EQ(ioctl_upgrade_flash(0, request, 0, 0, wire::kProtocolIscsi), 1u);
    EXPECT_TRUE(drv.requests.empty());
}

TEST_F(Flash, AFirmwareFailureStopsTheWalkWithTheRawStatus) {
    // Request index 1 is the second chunk, and it is answered with status 66 and additional status
    // 7.
    fail_at[1] = {66, 7}; // the second chunk
    auto request = upgrade_request(0, 3 * 32768);
    // The raw status comes back unchanged, and the third chunk is never sent.
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 66u);
    EXPECT_EQ(drv.requests.size(), 2u);
    EXPECT_NE(root.log().find("ioctl_upgrade_flash:Error in Writing ROM. status = 66 and "
                              "Addstatus = 7"),
              std::string::npos)
        << root.log();
    EXPECT_EQ(last_status_code(), 0u); // raw status, not mapped or recorded

    // A transport failure hands back the transport's own status.
    drv.requests.clear();
    // A transport error on the first chunk ends the walk after a single request.
    drv.answer = [](unsigned long, std::span<std::uint8_t>, int* err) {
        *err = EIO;
        return -1;
    };
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 282u);
    EXPECT_EQ(drv.requests.size(), 1u);
}

TEST_F(Flash, ComponentQueryCopiesTheAnswerBackOnlyOnSuccess) {
    std::array<std::uint8_t, 24> q{};
    le::put_u32(q, wire::kCompOperation, wire::kCompOpRead);
    le::put_u32(q, wire::kCompFlashType, 1);
    le::put_u32(q, wire::kCompLength, 4);
    le::put_u32(q, wire::kCompOffset, 0x3FFFC);
    auto plain = drv.answer;
    // A known value is placed in the answer field before the normal response is written, so the
    // copy back to q can be seen.
    drv.answer = [&](unsigned long n, std::span<std::uint8_t> b, int* e) {
        le::put_u32(b, 16 + wire::kCompAnswer, 0xCAFEF00D);
        return plain(n, b, e);
    };
    ASSERT_EQ(ioctl_get_flash_component_details(1, q, 2, 1, wire::kProtocolIscsi), 0u);
    const auto& b = drv.requests.back().bytes;
    ASSERT_EQ(b.size(), 16u + 24u);
    EXPECT_EQ(b[wire::kHdrPageCode], 6);
    EXPECT_EQ(b[wire::kHdrSubsystem], 1);
    EXPECT_EQ(b[wire::kHdrDomain], 2);
    EXPECT_EQ(le::u32(b, wire::kHdrRequestLength), 24u);
    // kCompOpRead travels as 4, and the offset is passed through unchanged.
    EXPECT_EQ(le::u32(b, 16 + wire::kCompOperation), 4u);
    EXPECT_EQ(le::u32(b, 16 + wire::kCompOffset), 0x3FFFCu);
    EXPECT_EQ(le::u32(q, wire::kCompAnswer), 0xCAFEF00Du);

    le::put_u32(q, wire::kCompAnswer, 0);
    // The key requests.size() is the index of the next request, so the following query gets status
    // 2 and its answer must not reach q.
    fail_at[drv.requests.size()] = {2, 0};
    EXPECT_EQ(ioctl_get_flash_component_details(1, q, 2, 1, wire::kProtocolIscsi), 2u);
    EXPECT_EQ(le::u32(q, wire::kCompAnswer), 0u);
    // A 20-byte query is too short for the 24-byte layout and returns 1.
    EXPECT_EQ(
        ioctl_get_flash_component_details(1, std::span(q).first(20), 0, 0, wire::kProtocolIscsi),
        1u);
}

} // namespace
