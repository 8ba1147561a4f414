// The iSCSI firmware records' layout: the offsets the back end and the
// emulator share, pinned where a reader depends on them, and the accessors
// that encode byte order.
#include "zota/os/wire/iscsi_wire.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace wire = zx::wire;

namespace {

// Record sizes the command catalogue sends.
static_assert(wire::kAttrBytes == 540 && wire::kAddlAttrBytes == 612);
static_assert(wire::kConfigSignBytes == 132 && wire::kNameRecBytes == 260);
static_assert(wire::kDiscBytes == 888 && wire::kNodeBytes == 760);
static_assert(wire::kInitStatsBytes == 264 && wire::kLoginStatsBytes == 520);
static_assert(wire::kSsnSizeQueryBytes == wire::session_record_bytes(1));
static_assert(wire::kTgtSizeQueryBytes == wire::target_group(1));
static_assert(wire::kLoginOptsBytes == wire::kSessOptsBytes + wire::kConnOptsBytes);

// The iSNS server fields the discovery reload reads.
static_assert(wire::kDiscIsnsCount == 772 && wire::kDiscIsnsAddress == 780 &&
              wire::kDiscIsnsPort == 800);
static_assert(wire::kDiscIsnsMaxServers == 4);
static_assert(wire::isns_entry(wire::kDiscIsnsMaxServers) == wire::kDiscBytes);

// Lists in the 64000-byte buffers.
static_assert(wire::target_id_at(2) == 20 && wire::session_id_at(3) == 20);
static_assert(wire::kSsnStatsMaxBatch == 49);
static_assert(wire::session_stats_row(2) + wire::kSsnStatHandle == 2560);

// Target records: portal p of group g at 272 + 552g + 548p, port 20 later.
static_assert(wire::target_portal_address(1, 1) == 272 + 552 + 548);
static_assert(wire::target_portal_port(2, 0) == 292 + 1104);
// A second portal does not overlap the next group's header or first portal.
static_assert(wire::target_portal_address(0, 1) >= wire::target_group(1) + 4);
static_assert(wire::target_portal_address(0, 1) + 4 <= wire::target_portal_address(1, 0));
static_assert(wire::target_portal_port(0, 1) + 2 <= wire::target_portal_port(1, 0));
static_assert(wire::target_record_bytes(0, 0) == 816);
static_assert(wire::target_record_bytes(2, 1) == 264 + 2 * 552);
static_assert(wire::target_record_bytes(2, 2) == wire::target_portal_port(1, 1) + 2);
static_assert(wire::target_record_bytes(wire::kTgtMaxGroups, 2) + 16 <= wire::kMaxCommandBytes);

// Session records: connection c at 492 + 672c, its options at +92.
static_assert(wire::session_conn(1) + wire::kConnDestAddress == 492 + 672 + 48);
static_assert(wire::kSsnOptions + wire::kSessOptsBytes == wire::kSsnConnections);
static_assert(wire::session_record_bytes(wire::kSsnMaxConnections) + 16 <= wire::kMaxCommandBytes);

// Connection part offsets are the block's minus 20.
static_assert(wire::login_opts_conn(wire::kConnOptChapInUse) == 40);
static_assert(wire::login_opts_conn(wire::kConnOptInitiatorChapName) == 48);
static_assert(wire::login_opts_conn(wire::kConnOptTargetSecret) == 576);
static_assert(wire::login_opts_conn(wire::kConnOptTargetSecretLen) == 598);

// TCP/IP tables.
static_assert(wire::route_gateway(1) == 116 && wire::arp_mac(63) + 6 <= wire::kArpBytes);
static_assert(wire::interface_id_at(wire::kIfIdMax) == wire::kIfIdBytes);

TEST(IscsiWire, IsidQualifierIsBigEndianInIsidBytesFourAndFive) {
    std::array<std::uint8_t, wire::kSsnSizeQueryBytes> rec{};
    wire::put_isid_qualifier(rec, 0x0001);
    EXPECT_EQ(rec[wire::kSsnIsid + 4], 0x00);
    EXPECT_EQ(rec[wire::kSsnIsid + 5], 0x01);
    rec[12] = 0x12;
    rec[13] = 0x34;
    EXPECT_EQ(wire::get_isid_qualifier(rec), 0x1234);
}

TEST(IscsiWire, AddressesAndReportLunsLengthsKeepNetworkOrder) {
    std::vector<std::uint8_t> b(16);
    wire::put_ipv4(b, 4, {192, 168, 1, 20});
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 4, b.begin() + 8)),
              (std::vector<std::uint8_t>{192, 168, 1, 20}));
    EXPECT_EQ(wire::get_ipv4(b, 4), (wire::Ipv4{192, 168, 1, 20}));
    wire::put_be32(b, 8, 2400);
    EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 12)),
              (std::vector<std::uint8_t>{0, 0, 0x09, 0x60}));
    EXPECT_EQ(wire::get_be32(b, 8), 2400u);
}

} // namespace
