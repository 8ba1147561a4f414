// The iSCSI firmware records' layout: records laid down byte by byte at the
// firmware's offsets and read back through the offsets the back end and the
// emulator share, and the accessors that encode byte order.
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Golden records: bytes laid down by hand at the offsets the firmware's
// record layouts give, little-endian written out byte by byte, then read back
// through the named offsets and the byte-order helpers. A wrong offset or a
// field read with the wrong width shows as a wrong value.
using Bytes = std::vector<std::uint8_t>;

void lay(Bytes& b, std::size_t off, std::initializer_list<std::uint8_t> bytes) {
    ASSERT_LE(off + bytes.size(), b.size());
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(off));
}

TEST(IscsiWire, SessionRecordWithTwoConnectionsDecodes) {
    Bytes b(492 + 2 * 672);
    lay(b, 0, {0x45, 0x23, 0x01, 0x00});             // session handle 0x12345
    lay(b, 4, {0x21, 0x00, 0x00, 0x00});             // state: bits 0 and 5
    lay(b, 8, {0x40, 0x00, 0x01, 0x37, 0x12, 0x34}); // ISID, qualifier 0x1234
    lay(b, 14, {0x07, 0x01});                        // TSIH 0x107
    lay(b, 16, {0x01, 0x00, 0x00, 0x00});            // not persistent
    lay(b, 20, {0x02, 0x00});                        // two connections
    lay(b, 24, {'i', 'q', 'n', '.', 't'});           // target name
    lay(b, 248, {'i', 'q', 'n', '.', 'i'});          // initiator name
    lay(b, 472 + 4, {0x00, 0x20, 0x00, 0x00});       // FirstBurstLength 8192
    // Connection 1 starts at 492 + 672 = 1164.
    lay(b, 1164, {0x09, 0x00, 0x00, 0x00});          // connection ID 9
    lay(b, 1164 + 4, {0x05, 0x00, 0x00, 0x00});      // logged in, redirected
    lay(b, 1164 + 10, {0xBC, 0x0C});                 // destination port 3260
    lay(b, 1164 + 48, {10, 0, 0, 42});               // destination 10.0.0.42
    lay(b, 1164 + 92 + 1, {0x01});                   // header digest CRC32C
    lay(b, 1164 + 92 + 4, {0x00, 0x00, 0x01, 0x00}); // MaxRecvDataSegmentLength 65536

    EXPECT_EQ(wire::session_record_bytes(2), b.size());
    EXPECT_EQ(le::u32(b, wire::kSsnHandle), 0x12345u);
    EXPECT_EQ(le::u32(b, wire::kSsnState), wire::kSsnStateOpen | wire::kSsnStateClosed);
    EXPECT_EQ(wire::get_isid_qualifier(b), 0x1234);
    EXPECT_EQ(b[wire::kSsnIsid], 0x40);
    EXPECT_EQ(le::u16(b, wire::kSsnTsih), 0x107);
    EXPECT_EQ(le::u32(b, wire::kSsnFlags), wire::kSsnFlagNotPersistent);
    EXPECT_EQ(le::u16(b, wire::kSsnConnCount), 2);
    EXPECT_EQ(le::text(b, wire::kSsnTargetName, wire::kIscsiNameBytes), "iqn.t");
    EXPECT_EQ(le::text(b, wire::kSsnInitiatorName, wire::kIscsiNameBytes), "iqn.i");
    EXPECT_EQ(le::u32(b, wire::kSsnOptions + wire::kSessOptFirstBurstLength), 8192u);
    const std::size_t c = wire::session_conn(1);
    EXPECT_EQ(le::u32(b, c + wire::kConnId), 9u);
    EXPECT_EQ(le::u32(b, c + wire::kConnState),
              wire::kConnStateLoggedIn | wire::kConnStateRedirected);
    EXPECT_EQ(le::u16(b, c + wire::kConnDestPort), 3260);
    EXPECT_EQ(wire::get_ipv4(b, c + wire::kConnDestAddress), (wire::Ipv4{10, 0, 0, 42}));
    EXPECT_EQ(b[c + wire::kConnOptions + wire::kConnOptHeaderDigest], wire::kDigestCrc32c);
    EXPECT_EQ(le::u32(b, c + wire::kConnOptions + wire::kConnOptMaxRecvDataSegment), 65536u);
    // The size query's own buffer holds the fixed part and one connection.
    EXPECT_EQ(wire::kSsnSizeQueryBytes, 1164u);
}

TEST(IscsiWire, TargetRecordWithTwoGroupsDecodes) {
    // Group 0 at 264 with one portal; group 1 at 816 with two portals, the
    // second 548 bytes after the first.
    Bytes b(292 + 552 + 548 + 2);
    lay(b, 0, {0x80, 0x00, 0x00, 0x00}); // target ID 128
    lay(b, 4, {'i', 'q', 'n', '.', 'x'});
    lay(b, 228, {'d', 'i', 's', 'k'});
    lay(b, 260, {0x02, 0x00, 0x00, 0x00}); // two groups
    lay(b, 264, {0x01, 0x00, 0x01, 0x00}); // group 0: tag 1, one portal
    lay(b, 272, {192, 168, 1, 20});
    lay(b, 292, {0xBC, 0x0C});             // 3260
    lay(b, 816, {0x02, 0x01, 0x02, 0x00}); // group 1: tag 0x102, two portals
    lay(b, 272 + 552, {192, 168, 2, 21});
    lay(b, 292 + 552, {0xBD, 0x0C}); // 3261
    lay(b, 272 + 552 + 548, {192, 168, 2, 22});
    lay(b, 292 + 552 + 548, {0x00, 0x10}); // 4096

    EXPECT_EQ(le::u32(b, wire::kTgtId), 128u);
    EXPECT_EQ(le::text(b, wire::kTgtName, wire::kIscsiNameBytes), "iqn.x");
    EXPECT_EQ(le::text(b, wire::kTgtAlias, wire::kIscsiAliasBytes), "disk");
    EXPECT_EQ(le::u32(b, wire::kTgtGroupCount), 2u);
    struct Portal {
        std::size_t group, portal;
        wire::Ipv4 address;
        std::uint16_t port;
    } portals[] = {{0, 0, {192, 168, 1, 20}, 3260},
                   {1, 0, {192, 168, 2, 21}, 3261},
                   {1, 1, {192, 168, 2, 22}, 4096}};
    for (const Portal& p : portals) {
        SCOPED_TRACE(testing::Message() << "group " << p.group << " portal " << p.portal);
        EXPECT_EQ(wire::get_ipv4(b, wire::target_portal_address(p.group, p.portal)), p.address);
        EXPECT_EQ(le::u16(b, wire::target_portal_port(p.group, p.portal)), p.port);
    }
    EXPECT_EQ(le::u16(b, wire::target_group(0) + wire::kTgtGrpTag), 1);
    EXPECT_EQ(le::u16(b, wire::target_group(1) + wire::kTgtGrpTag), 0x102);
    EXPECT_EQ(le::u16(b, wire::target_group(1) + wire::kTgtGrpPortalCount), 2);
    // A record is sized to its last field, never below the size query's 816.
    EXPECT_EQ(wire::target_record_bytes(2, 2), b.size());
    EXPECT_EQ(wire::target_record_bytes(0, 0), 816u);
    // Nothing the host may read runs past a 16-bit framed buffer.
    EXPECT_LE(wire::target_record_bytes(wire::kTgtMaxGroups, 2) + 16, wire::kMaxCommandBytes);
    EXPECT_LE(wire::session_record_bytes(wire::kSsnMaxConnections) + 16, wire::kMaxCommandBytes);
}

TEST(IscsiWire, DiscoveryParametersCarryTheIsnsServer) {
    Bytes b(888);
    lay(b, 544, {0x11, 0x00, 0x00, 0x00}); // iSNS enabled, static server
    lay(b, 548, {'i', 'q', 'n', '.', 'h'});
    lay(b, 772, {0x01, 0x00, 0x00, 0x00}); // one server
    lay(b, 776 + 3, {0x01});               // IPv4
    lay(b, 776 + 4, {10, 1, 1, 5});
    lay(b, 776 + 24, {0x85, 0x0C});      // 3205
    lay(b, 776 + 28 + 4, {10, 1, 1, 6}); // entry 1

    EXPECT_EQ(wire::kDiscBytes, b.size());
    EXPECT_EQ(le::u32(b, wire::kDiscFlags), wire::kDiscIsnsEnabled | wire::kDiscIsnsStatic);
    EXPECT_EQ(le::text(b, wire::kDiscInitiatorName, wire::kIscsiNameBytes), "iqn.h");
    EXPECT_EQ(le::u32(b, wire::kDiscIsnsCount), 1u);
    EXPECT_EQ(b[wire::isns_entry(0) + wire::kIsnsEntAddrType], wire::kIsnsAddrTypeIpv4);
    EXPECT_EQ(wire::get_ipv4(b, wire::kDiscIsnsAddress), (wire::Ipv4{10, 1, 1, 5}));
    EXPECT_EQ(le::u16(b, wire::kDiscIsnsPort), wire::kIsnsDefaultPort);
    EXPECT_EQ(wire::get_ipv4(b, wire::isns_entry(1) + wire::kIsnsEntAddress),
              (wire::Ipv4{10, 1, 1, 6}));
    // Four entries fill the record to its end.
    EXPECT_EQ(wire::isns_entry(wire::kDiscIsnsMaxServers), b.size());
}

TEST(IscsiWire, LoginOptionsBlockDecodesBothParts) {
    Bytes b(600);
    lay(b, 0, {0x03});                     // InitialR2T, ImmediateData
    lay(b, 1, {0x02});                     // ErrorRecoveryLevel
    lay(b, 8, {0x00, 0x00, 0x04, 0x00});   // MaxBurstLength 262144
    lay(b, 12, {0x01, 0x00});              // MaxConnections
    lay(b, 18, {0x14, 0x00});              // DefaultTime2Retain 20
    lay(b, 22, {0x01});                    // data digest CRC32C
    lay(b, 36, {0x80, 0x3E, 0x00, 0x00});  // TCPWindowSize 16000
    lay(b, 40, {0x01});                    // CHAP in use
    lay(b, 44, {0x01, 0x00, 0x00, 0x00});  // mutual
    lay(b, 48, {'u', 's', 'e', 'r'});      // initiator CHAP name
    lay(b, 320, {'t', 'g', 't'});          // target CHAP name
    lay(b, 576, {0xAA, 0xBB});             // target secret, binary
    lay(b, 592, {0x04, 0x00, 0x0C, 0x00}); // name 4, secret 12
    lay(b, 596, {0x03, 0x00, 0x10, 0x00}); // name 3, secret 16

    EXPECT_EQ(wire::kLoginOptsBytes, b.size());
    EXPECT_EQ(b[wire::kSessOptBits], wire::kSessOptInitialR2T | wire::kSessOptImmediateData);
    EXPECT_EQ(b[wire::kSessOptErrorRecoveryLevel], 2);
    EXPECT_EQ(le::u32(b, wire::kSessOptMaxBurstLength), 262144u);
    EXPECT_EQ(le::u16(b, wire::kSessOptMaxConnections), 1);
    EXPECT_EQ(le::u16(b, wire::kSessOptDefaultTime2Retain), 20);
    auto conn = wire::login_opts_conn;
    EXPECT_EQ(b[conn(wire::kConnOptHeaderDigest)], 0);
    EXPECT_EQ(b[conn(wire::kConnOptDataDigest)], wire::kDigestCrc32c);
    EXPECT_EQ(le::u32(b, conn(wire::kConnOptTcpWindowSize)), 16000u);
    EXPECT_EQ(b[conn(wire::kConnOptChapInUse)], 1);
    EXPECT_EQ(le::u32(b, conn(wire::kConnOptMutualChap)), 1u);
    EXPECT_EQ(le::text(b, conn(wire::kConnOptInitiatorChapName), wire::kChapNameBytes), "user");
    EXPECT_EQ(le::text(b, conn(wire::kConnOptTargetChapName), wire::kChapNameBytes), "tgt");
    EXPECT_EQ(b[conn(wire::kConnOptTargetSecret) + 1], 0xBB);
    EXPECT_EQ(le::u16(b, conn(wire::kConnOptInitiatorChapNameLen)), 4);
    EXPECT_EQ(le::u16(b, conn(wire::kConnOptInitiatorSecretLen)), 12);
    EXPECT_EQ(le::u16(b, conn(wire::kConnOptTargetChapNameLen)), 3);
    EXPECT_EQ(le::u16(b, conn(wire::kConnOptTargetSecretLen)), 16);
    // A firmware record carries the connection part alone, 580 bytes from 20.
    EXPECT_EQ(wire::kSessOptsBytes + wire::kConnOptsBytes, b.size());
}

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
