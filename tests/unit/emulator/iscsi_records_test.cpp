// The emulated firmware's iSCSI records through the real socket and the
// library's transport: the bytes at the offsets the back end reads, the size
// queries, the batched session statistics, and live changes made through
// the control channel.
#include "common/le.h"
#include "kxemu_harness.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first KX3 port (vmhba33) and the second (vmhba34) of two_adapters.json.
constexpr std::uint32_t kPort0 = 1;
constexpr std::uint32_t kPort1 = 2;
// Pointer to port 0's first logical HBA, used by the control channel's set, bump, drop and add
// commands.
const std::string kLhba0 = "/adapters/0/iscsi_functions/0/logical_hbas/0";
// Target names from the fixture; disk1 is reported under two target IDs.
const std::string kDisk1 = "iqn.2010-01.com.storage:disk1";
const std::string kDisk2 = "iqn.2010-01.com.storage:disk2";

// Each test starts its own emulator and enumerates at once, so ports 1 and 2 resolve to the
// fixture's two iSCSI functions.
class IscsiRecords : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;

    // The fixture is either a shipped file name or the path of the generated large fixture.
    void start(const std::string& fixture = "two_adapters.json") {
        ASSERT_TRUE(emu.start(fixture)) << "emulator did not come up";
        kxemu_test::Kxemu::enumerate();
    }
    int ctl(const std::string& line) { return emu.ctl(line); }

    // One command of the catalogue through the port's iSCSI function, its
    // payload as long as the buffer given.
    static std::uint32_t send(std::uint32_t port, const char* name, Bytes& p,
                              std::uint8_t domain = 0) {
        // Opcode and subsystem come from the command catalogue by name; a name not found is
        // reported by the EXPECT.
        const zota::os::CommandRow* row = zota::os::find_command(name);
        EXPECT_NE(row, nullptr) << name;
        // The payload length is the buffer size and the total length adds the header; both are cut
        // to 16 bits, so buffers stay below 64 KiB minus the header.
        return IssueIOCTLWithPayLoad(port, row->opcode, row->subsystem,
                                     static_cast<std::uint16_t>(p.size()),
                                     static_cast<std::uint16_t>(p.size() + wire::kHeaderBytes),
                                     p.data(), kDirectionBoth, domain, 0);
    }
    static std::uint32_t size_query(std::uint32_t port, const char* name, Bytes& p,
                                    std::uint16_t* size, std::uint8_t domain = 0) {
        const zota::os::CommandRow* row = zota::os::find_command(name);
        EXPECT_NE(row, nullptr) << name;
        // The same request shape, but the answer is a record size written to *size instead of a
        // filled p.
        return GetIOCTLPayLoadSize(
            port, row->opcode, row->subsystem, static_cast<std::uint16_t>(p.size()),
            static_cast<std::uint16_t>(p.size() + wire::kHeaderBytes), p.data(), size, domain, 0);
    }

    // The two-step read the back end does: size query, then the whole record.
    static Bytes read_sized(std::uint32_t port, const char* size_name, const char* read_name,
                            std::size_t query_bytes, std::uint32_t word0,
                            std::uint8_t first_byte = 0) {
        // The query carries its selector at offset 0; a nonzero first_byte replaces the word's
        // lowest byte, since the word is little-endian; for example word0 0 with 0xC0 gives the
        // bytes C0 00 00 00.
        Bytes q(query_bytes);
        le::put_u32(q, 0, word0);
        if (first_byte) q[0] = first_byte;
        std::uint16_t size = 0;
        EXPECT_EQ(size_query(port, size_name, q, &size), 0u) << size_name;
        // The record buffer is sized from the answer and carries the same selector, so the read
        // fetches the same item; a size below 4 gets no selector word, and a size of 0 gives an
        // empty buffer.
        Bytes rec(size);
        if (rec.size() >= 4) le::put_u32(rec, 0, word0);
        if (first_byte && !rec.empty()) rec[0] = first_byte;
        EXPECT_EQ(send(port, read_name, rec), 0u) << read_name;
        return rec;
    }

    // Only the code is returned; the status text is filled in and dropped.
    static std::uint32_t last_status() {
        std::uint32_t code = 0;
        char text[kLastStatusBytes];
        zota_get_last_status(&code, text);
        return code;
    }
};

// Formats the four address bytes at off as dotted decimal, for comparison with the fixture's
// strings.
std::string ip(std::span<const std::uint8_t> b, std::size_t off) {
    wire::Ipv4 a = wire::get_ipv4(b, off);
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

TEST_F(IscsiRecords, SessionRecordCarriesConnectionsAndNegotiatedOptions) {
    start();
    // Session 65538 on port 0 has one connection, so its record must have the size for one.
    Bytes s =
        read_sized(kPort0, "get_a_session_size", "get_a_session", wire::kSsnSizeQueryBytes, 65538);
    ASSERT_EQ(s.size(), wire::session_record_bytes(1));
    EXPECT_EQ(le::u32(s, wire::kSsnHandle), 65538u);
    EXPECT_EQ(le::u32(s, wire::kSsnState), wire::kSsnStateOpen);
    EXPECT_EQ(s[wire::kSsnIsid + 4], 0x00);
    EXPECT_EQ(s[wire::kSsnIsid + 5], 0x02);
    EXPECT_EQ(le::u16(s, wire::kSsnTsih), 13);
    EXPECT_EQ(le::u32(s, wire::kSsnFlags), wire::kSsnFlagBoot);
    EXPECT_EQ(le::u16(s, wire::kSsnConnCount), 1);
    EXPECT_EQ(le::text(s, wire::kSsnTargetName, 224), kDisk2);
    // Without a name of its own the session reports the initiator's.
    EXPECT_EQ(le::text(s, wire::kSsnInitiatorName, 224),
              "iqn.1995-05.com.korvex:00-0e-1e-a0-00-02");
    const std::size_t o = wire::kSsnOptions;
    // The comparison is exact: these three option bits are set and any other bit would fail it.
    EXPECT_EQ(s[o + wire::kSessOptBits], wire::kSessOptInitialR2T | wire::kSessOptDataPduInOrder |
                                             wire::kSessOptDataSequenceInOrder);
    EXPECT_EQ(s[o + wire::kSessOptErrorRecoveryLevel], 1);
    EXPECT_EQ(le::u32(s, o + wire::kSessOptFirstBurstLength), 65536u);
    EXPECT_EQ(le::u32(s, o + wire::kSessOptMaxBurstLength), 1048576u);
    EXPECT_EQ(le::u16(s, o + wire::kSessOptDefaultTime2Retain), 20);

    const std::size_t c = wire::session_conn(0);
    EXPECT_EQ(le::u32(s, c + wire::kConnId), 2u);
    EXPECT_EQ(le::u32(s, c + wire::kConnState), wire::kConnStateLoggedIn);
    EXPECT_EQ(le::u16(s, c + wire::kConnSourcePort), 49153);
    EXPECT_EQ(le::u16(s, c + wire::kConnDestPort), 3260);
    EXPECT_EQ(ip(s, c + wire::kConnSourceAddress), "10.10.1.10");
    EXPECT_EQ(ip(s, c + wire::kConnDestAddress), "10.10.1.21");
    const std::size_t k = c + wire::kConnOptions;
    EXPECT_EQ(s[k + wire::kConnOptHeaderDigest], wire::kDigestCrc32c);
    EXPECT_EQ(s[k + wire::kConnOptDataDigest], 0);
    EXPECT_EQ(le::u32(s, k + wire::kConnOptMaxRecvDataSegment), 262144u);
    EXPECT_EQ(le::u32(s, k + wire::kConnOptTcpWindowSize), 65536u);
    EXPECT_EQ(s[k + wire::kConnOptChapInUse], 1);
    EXPECT_EQ(le::u32(s, k + wire::kConnOptMutualChap), 1u);
    EXPECT_EQ(le::text(s, k + wire::kConnOptInitiatorChapName, 256), "esx-a");
    // Only the initiator secret's length is checked; the target secret's length 13 matches the
    // characters of "targetsecret3".
    EXPECT_EQ(le::u16(s, k + wire::kConnOptInitiatorSecretLen), 12);
    EXPECT_EQ(le::text(s, k + wire::kConnOptTargetSecret, 16), "targetsecret3");
    EXPECT_EQ(le::u16(s, k + wire::kConnOptTargetSecretLen), 13);

    // Two connections: the size query's buffer holds the first, the size
    // tells the whole; the second is redirected.
    Bytes two =
        read_sized(kPort1, "get_a_session_size", "get_a_session", wire::kSsnSizeQueryBytes, 131073);
    // The record is sized for two connections, and the second one's block starts at
    // session_conn(1).
    ASSERT_EQ(two.size(), wire::session_record_bytes(2));
    const std::size_t c1 = wire::session_conn(1);
    EXPECT_EQ(le::u32(two, c1 + wire::kConnState),
              wire::kConnStateLoggedIn | wire::kConnStateRedirected);
    EXPECT_EQ(le::u16(two, c1 + wire::kConnIscsiCid), 1);
    EXPECT_EQ(ip(two, c1 + wire::kConnRedirectAddress), "10.10.3.21");
    EXPECT_EQ(le::u16(two, c1 + wire::kConnRedirectPort), 3262);

    // A handle the firmware does not have: the session is no longer valid.
    Bytes gone(wire::kSsnSizeQueryBytes);
    le::put_u32(gone, 0, 4242);
    std::uint16_t size = 0;
    // The size query alone returns 27; no read follows it.
    EXPECT_EQ(size_query(kPort0, "get_a_session_size", gone, &size), 27u);
}

TEST_F(IscsiRecords, SessionIdListsAnswerTheSizeQueryAndSelectByState) {
    start();
    // 0xC0 lists every session, the closed one included.
    Bytes all = read_sized(kPort0, "get_activesessionidbuffersize", "get_activesessionid",
                           wire::kSsnIdSizeQueryBytes, 0, wire::kSsnIdSelectAll);
    // Select-all lists three sessions; the default selector of 0 below lists only the two open
    // ones.
    ASSERT_EQ(all.size(), wire::session_id_list_bytes(3));
    EXPECT_EQ(le::u32(all, wire::kSsnIdCount), 3u);
    EXPECT_EQ(le::u32(all, wire::session_id_at(0)), 65537u);
    EXPECT_EQ(le::u32(all, wire::session_id_at(2)), 65539u);
    Bytes open = read_sized(kPort0, "get_activesessionidbuffersize", "get_activesessionid",
                            wire::kSsnIdSizeQueryBytes, 0);
    EXPECT_EQ(le::u32(open, wire::kSsnIdCount), 2u);
    // A logical HBA the firmware does not have is refused.
    Bytes q(wire::kSsnIdSizeQueryBytes);
    std::uint16_t size = 0;
    // The last argument picks domain 5, a logical HBA port 0 does not report, so the size query
    // fails.
    EXPECT_NE(size_query(kPort0, "get_activesessionidbuffersize", q, &size, 5), 0u);
}

TEST_F(IscsiRecords, TargetIdsAndTargetRecordsWithPortalGroups) {
    start();
    Bytes ids = read_sized(kPort0, "get_all_tgt_id_buffer_size", "get_all_tgt_id",
                           wire::kTgtIdSizeQueryBytes, 0);
    // Four IDs are listed even though two of them share one target name.
    ASSERT_EQ(le::u32(ids, wire::kTgtIdCount), 4u);
    // The same target under IDs 1 and 3.
    EXPECT_EQ(le::u32(ids, wire::target_id_at(0)), 1u);
    EXPECT_EQ(le::u32(ids, wire::target_id_at(2)), 3u);
    // ID 3 resolves to disk1, the name under ID 1 as well.
    Bytes t3 = read_sized(kPort0, "get_a_target_size", "get_a_target", wire::kTgtSizeQueryBytes, 3);
    EXPECT_EQ(le::text(t3, wire::kTgtName, 224), kDisk1);

    Bytes t = read_sized(kPort0, "get_a_target_size", "get_a_target", wire::kTgtSizeQueryBytes, 2);
    // Target 2 has two portal groups, the second holding two portals; the record size must follow
    // that layout.
    ASSERT_EQ(t.size(), wire::target_record_bytes(2, 2));
    EXPECT_EQ(le::u32(t, wire::kTgtId), 2u);
    EXPECT_EQ(le::text(t, wire::kTgtName, 224), kDisk2);
    EXPECT_EQ(le::text(t, wire::kTgtAlias, 32), "disk2");
    EXPECT_EQ(le::u32(t, wire::kTgtGroupCount), 2u);
    EXPECT_EQ(le::u16(t, wire::target_group(0) + wire::kTgtGrpPortalCount), 1);
    EXPECT_EQ(le::u16(t, wire::target_group(1) + wire::kTgtGrpTag), 2);
    EXPECT_EQ(le::u16(t, wire::target_group(1) + wire::kTgtGrpPortalCount), 2);
    // The fixed offsets read the three portal addresses in fixture order and then the last
    // portal's TCP port.
    EXPECT_EQ(ip(t, 272), "10.10.1.21");
    EXPECT_EQ(ip(t, 272 + 552), "10.10.2.21");
    EXPECT_EQ(ip(t, 272 + 552 + 548), "10.10.2.22");
    EXPECT_EQ(le::u16(t, 292 + 552 + 548), 3261);
}

TEST_F(IscsiRecords, BatchedSessionStatisticsRowsCarryTheirHandles) {
    start();
    // The batch marker selects the batched form; the answer rows overwrite this same buffer.
    Bytes req(wire::kListBufferBytes);
    le::put_u32(req, wire::kSsnStatsReqMarker, wire::kSsnStatsBatchMarker);
    // The closed session 65539 and the unknown 4242 get no row; rows are packed, so 65538, fourth
    // in the request, lands in row 1 and row 2 stays zero.
    const std::uint32_t handles[] = {65537, 65539, 4242, 65538};
    le::put_u32(req, wire::kSsnStatsReqCount, 4);
    for (std::size_t j = 0; j < 4; ++j)
        le::put_u32(req, wire::session_stats_request_handle(j), handles[j]);
    ASSERT_EQ(send(kPort0, "get_SsnAttr_params", req), 0u);
    // The closed and the unknown session get no row.
    const std::size_t r0 = wire::session_stats_row(0), r1 = wire::session_stats_row(1);
    EXPECT_EQ(le::u32(req, r0 + wire::kSsnStatHandle), 65537u);
    EXPECT_EQ(le::u32(req, r0 + wire::kSsnStatCmdPdus), 1200u);
    // 5000000000 is above 2^32, so this counter must be read as 64 bits.
    EXPECT_EQ(le::u64(req, r0 + wire::kSsnStatTxOctets), 5000000000u);
    EXPECT_EQ(le::text(req, r0 + wire::kSsnStatTargetAlias, 32), "disk1");
    EXPECT_EQ(le::u32(req, r1 + wire::kSsnStatHandle), 65538u);
    EXPECT_EQ(le::u64(req, r1 + wire::kSsnStatRxOctets), 8192u);
    EXPECT_EQ(le::u32(req, wire::session_stats_row(2) + wire::kSsnStatHandle), 0u);

    // A batch of closed sessions only: the session is in closed state.
    Bytes closed(wire::kListBufferBytes);
    le::put_u32(closed, wire::kSsnStatsReqMarker, wire::kSsnStatsBatchMarker);
    le::put_u32(closed, wire::kSsnStatsReqCount, 1);
    le::put_u32(closed, wire::session_stats_request_handle(0), 65539);
    // The status is returned and is also kept as the library's last status.
    EXPECT_EQ(send(kPort0, "get_SsnAttr_params", closed), 34u);
    EXPECT_EQ(last_status(), 34u);

    // A count larger than the request holds is refused, not read past.
    Bytes liar(wire::kSsnStatsSizeQueryBytes);
    le::put_u32(liar, wire::kSsnStatsReqMarker, wire::kSsnStatsBatchMarker);
    le::put_u32(liar, wire::kSsnStatsReqCount, 100000);
    // A count of 100000 handles would reach far beyond this small buffer; any nonzero status
    // passes.
    EXPECT_NE(send(kPort0, "get_SsnAttr_params", liar), 0u);
}

TEST_F(IscsiRecords, NodeInitiatorAndLoginStatistics) {
    start();
    // Three fixed-size records, each read into its own zeroed buffer.
    Bytes node(wire::kNodeBytes), init(wire::kInitStatsBytes), login(wire::kLoginStatsBytes);
    ASSERT_EQ(send(kPort0, "get_node_params", node), 0u);
    EXPECT_EQ(le::u32(node, wire::kNodeCount), 1u);
    EXPECT_EQ(le::u16(node, wire::kNodeRoles), 2);
    EXPECT_EQ(node[wire::kNodePortalProtocol], 6);
    EXPECT_EQ(le::u32(node, wire::kNodePortalTag), 1u);
    ASSERT_EQ(send(kPort0, "get_intr_inst_params", init), 0u);
    EXPECT_EQ(le::u32(init, wire::kInitSessionCount), 2u); // the open sessions
    EXPECT_EQ(le::u32(init, wire::kInitSessionFailures), 2u);
    EXPECT_EQ(le::text(init, wire::kInitLastRemoteName, 224), kDisk2);
    EXPECT_EQ(le::u32(init, wire::kInitConnectionTimeouts), 1u);
    ASSERT_EQ(send(kPort0, "get_login_params", login), 0u);
    EXPECT_EQ(le::u32(login, wire::kLoginFailures), 3u);
    EXPECT_EQ(le::u32(login, wire::kLoginLastFailureType), 5u);
    EXPECT_EQ(ip(login, wire::kLoginLastTargetAddr), "10.10.2.21");
    EXPECT_EQ(le::u32(login, wire::kLoginAcceptRsps), 17u);
    EXPECT_EQ(le::u32(login, wire::kLogoutOthers), 1u);
}

TEST_F(IscsiRecords, DiscoveryParametersKeepWhatTheHostWrites) {
    start();
    Bytes d(wire::kDiscBytes);
    // d is kept and edited below, so each write sends back everything the read returned with only
    // the count changed.
    ASSERT_EQ(send(kPort0, "get_discoveryparams", d), 0u);
    EXPECT_EQ(le::u32(d, wire::kDiscFlags), wire::kDiscIsnsEnabled | wire::kDiscIsnsStatic);
    EXPECT_EQ(le::u32(d, 772), 1u);
    EXPECT_EQ(ip(d, 780), "10.10.0.5");
    EXPECT_EQ(le::u16(d, 800), 3205);
    EXPECT_EQ(d[wire::isns_entry(0) + wire::kIsnsEntAddrType], wire::kIsnsAddrTypeIpv4);

    // Removing the server: the count goes to 0 and the next read says so.
    le::put_u32(d, wire::kDiscIsnsCount, 0);
    ASSERT_EQ(send(kPort0, "set_discoveryparams", d), 0u);
    Bytes again(wire::kDiscBytes);
    // A fresh buffer, overwritten by each read that uses it.
    ASSERT_EQ(send(kPort0, "get_discoveryparams", again), 0u);
    EXPECT_EQ(le::u32(again, wire::kDiscIsnsCount), 0u);
    // The other port's logical HBA has no iSNS server at all.
    Bytes other(wire::kDiscBytes);
    // Port 1's logical HBA reports no iSNS server from the start.
    ASSERT_EQ(send(kPort1, "get_discoveryparams", other), 0u);
    EXPECT_EQ(le::u32(other, wire::kDiscIsnsCount), 0u);

    // An unreachable server is kept and reported as unreachable (31).
    ASSERT_EQ(ctl("set " + kLhba0 + "/discovery/isns_unreachable true"), 0);
    // d still holds the server address from the first read, so a count of 1 writes that same entry
    // back.
    le::put_u32(d, wire::kDiscIsnsCount, 1);
    EXPECT_EQ(send(kPort0, "set_discoveryparams", d), 31u);
    ASSERT_EQ(send(kPort0, "get_discoveryparams", again), 0u);
    EXPECT_EQ(le::u32(again, wire::kDiscIsnsCount), 1u);
}

TEST_F(IscsiRecords, ReportLunsOfThreeHundredLuns) {
    // In this fixture session 1 has 300 LUNs.
    start("many_luns.json");
    // Builds a REPORT LUNS pass-through: the CDB's allocation length is big-endian as SCSI
    // requires, while the envelope's data length is little-endian; the data is copied out from
    // kScsiData on.
    auto report = [&](std::uint32_t allocation) {
        Bytes p(wire::kScsiOverhead + allocation);
        le::put_u32(p, wire::kScsiSession, 1);
        p[wire::kScsiDirection] = wire::kScsiDirRead;
        p[wire::kScsiCdb] = wire::kScsiOpReportLuns;
        wire::put_be32(p, wire::kScsiCdb + wire::kReportLunsAllocLength, allocation);
        le::put_u16(p, wire::kScsiDataLength, static_cast<std::uint16_t>(allocation));
        EXPECT_EQ(send(1, "scsi_passthru", p), 0u);
        EXPECT_EQ(p[wire::kScsiStatus], 0);
        return Bytes(p.begin() + wire::kScsiData, p.begin() + wire::kScsiData + allocation);
    };
    // 16 bytes hold the 8-byte header and the first entry; the header's list length gives 300 × 8
    // = 2400 bytes of entries.
    Bytes head = report(16);
    std::uint32_t length = wire::get_be32(head, wire::kReportLunsListLength);
    ASSERT_EQ(length, 300u * 8);
    // 2408 bytes read the header and the whole list; entry n starts at 8 + 8n.
    Bytes all = report(length + 8);
    // LUN 5 uses peripheral addressing, byte 1 holding the LUN; LUN 299 is 0x12B, and flat space
    // sets 0x40 over its high bits, giving 0x41 0x2B.
    EXPECT_EQ((Bytes(all.begin() + 8 + 8 * 5, all.begin() + 8 + 8 * 6)),
              (Bytes{0, 5, 0, 0, 0, 0, 0, 0}));
    // Above 255 the LUN is in flat space addressing.
    EXPECT_EQ((Bytes(all.begin() + 8 + 8 * 299, all.begin() + 8 + 8 * 300)),
              (Bytes{0x41, 0x2B, 0, 0, 0, 0, 0, 0}));

    // INQUIRY on a LUN it reports, and a check condition on one it does not.
    Bytes inq(wire::kScsiOverhead + 36);
    // INQUIRY with a 36-byte allocation in CDB byte 4, sent to LUN 7, which is set in byte 1 of
    // the LUN field.
    le::put_u32(inq, wire::kScsiSession, 1);
    inq[wire::kScsiLun + 1] = 7;
    inq[wire::kScsiCdb] = wire::kScsiOpInquiry;
    inq[wire::kScsiCdb + 4] = 36;
    le::put_u16(inq, wire::kScsiDataLength, 36);
    ASSERT_EQ(send(1, "scsi_passthru", inq), 0u);
    EXPECT_EQ(inq[wire::kScsiStatus], 0);
    // Bytes 8 to 15 of standard inquiry data are the vendor identification, padded with spaces to
    // eight.
    EXPECT_EQ(le::text(inq, wire::kScsiData + 8, 8), "KORVEX  ");
    // 0x7F in byte 0 names a LUN that is not reported; the command itself still returns 0 and the
    // SCSI status carries the check condition.
    inq[wire::kScsiLun] = 0x7F;
    ASSERT_EQ(send(1, "scsi_passthru", inq), 0u);
    EXPECT_EQ(inq[wire::kScsiStatus], wire::kScsiCheckCondition);
}

TEST_F(IscsiRecords, InterfaceRoutesAndArpOfThePort) {
    start();
    // The single interface ID from this list selects the interface for the info query.
    Bytes ids(wire::kIfIdBytes);
    ASSERT_EQ(send(kPort0, "get_all_if_id", ids), 0u);
    ASSERT_EQ(le::u32(ids, wire::kIfIdCount), 1u);
    Bytes info(wire::kIfInfoBytes);
    le::put_u32(info, wire::kIfInfoId, le::u32(ids, wire::interface_id_at(0)));
    le::put_u32(info, wire::kIfInfoSelect, 1);
    ASSERT_EQ(send(kPort0, "get_if_info_params", info), 0u);
    // The tag holds the priority from bit 13 up and the VLAN ID below it: 3 × 8192 + 100 = 24676,
    // priority 3, ID 100.
    EXPECT_EQ(le::u32(info, wire::kIfInfoVlanTag), 3u * 8192 + 100);
    EXPECT_EQ(le::u32(info, wire::kIfInfoAddressCount), 1u);
    EXPECT_EQ(le::u32(info, wire::kIfInfoDhcp), 0u);
    EXPECT_EQ(ip(info, wire::kIfInfoAddress), "10.10.1.10");
    EXPECT_EQ(ip(info, wire::kIfInfoMask), "255.255.255.0");

    Bytes routes(wire::kListBufferBytes);
    ASSERT_EQ(send(kPort0, "Fetch_Route_Table", routes), 0u);
    ASSERT_EQ(le::u32(routes, wire::kRouteCount), 1u);
    // Fixed offsets read the one route's destination, mask and gateway.
    EXPECT_EQ(ip(routes, 12), "10.20.0.0");
    EXPECT_EQ(ip(routes, 28), "255.255.0.0");
    EXPECT_EQ(ip(routes, 52), "10.10.1.254");
    Bytes arp(wire::kArpBytes);
    ASSERT_EQ(send(kPort0, "Fetch_ARP_Table", arp), 0u);
    ASSERT_EQ(le::u32(arp, wire::kArpCount), 2u);
    // The second ARP entry is read 40 bytes after the first, with its MAC at offset 34 of that
    // entry.
    EXPECT_EQ(ip(arp, 12 + 40), "10.10.1.21");
    EXPECT_EQ((Bytes(arp.begin() + 34 + 40, arp.begin() + 40 + 40)),
              (Bytes{0x00, 0x0e, 0x1e, 0x11, 0x22, 0x34}));

    // Sixteen static routes for the whole adapter; the seventeenth is refused.
    std::uint32_t status = 0;
    // The loop stops at the first nonzero status; port 0 already holds the one route read above
    // and adds on both ports count toward the adapter's 16, so 15 adds are accepted and the
    // sixteenth returns 244.
    for (int i = 0; i < 16 && status == 0; ++i) {
        Bytes r(wire::kRouteSetBytes);
        le::put_u32(r, wire::kRouteSetOperation, wire::kOpAdd);
        wire::put_ipv4(r, wire::kRouteSetDestination, {10, 30, static_cast<std::uint8_t>(i), 0});
        wire::put_ipv4(r, wire::kRouteSetMask, {255, 255, 255, 0});
        wire::put_ipv4(r, wire::kRouteSetGateway, {10, 10, 3, 1});
        status = send(i < 8 ? kPort0 : kPort1, "Save_Route_Table", r);
        if (i < 15) {
            EXPECT_EQ(status, 0u) << i;
        }
    }
    EXPECT_EQ(status, 244u);
}

TEST_F(IscsiRecords, InitiatorNameSessionConfigAndTemperature) {
    start();
    Bytes name(wire::kNameRecBytes);
    // Fetch, edit the alias in place, save, then read into a fresh buffer so the stored value, not
    // the edited buffer, is compared.
    ASSERT_EQ(send(kPort1, "fetch_initiator_name_params", name), 0u);
    EXPECT_EQ(le::text(name, wire::kNameRecName, 224), "iqn.1995-05.com.korvex:00-0e-1e-a0-00-03");
    EXPECT_EQ(le::text(name, wire::kNameRecAlias, 32), "esx-a-port1");
    le::put_text(name, wire::kNameRecAlias, 32, "renamed");
    ASSERT_EQ(send(kPort1, "save_initiator_name_params", name), 0u);
    Bytes back(wire::kNameRecBytes);
    ASSERT_EQ(send(kPort1, "fetch_initiator_name_params", back), 0u);
    EXPECT_EQ(le::text(back, wire::kNameRecAlias, 32), "renamed");

    // The session configuration is read in two steps like the records, with handle 65538 as
    // selector.
    Bytes cfg =
        read_sized(kPort0, "get_sessionconfig_size", "get_session_conf", wire::kSsnCfgBytes, 65538);
    EXPECT_EQ(le::u32(cfg, wire::kSsnCfgEto), 45u);
    EXPECT_EQ(le::u32(cfg, wire::kSsnCfgLunNameB), 1u);
    // The set record names its session by handle; only ETO changes here, from 45 to 90.
    Bytes set(wire::kSsnCfgSetBytes);
    le::put_u32(set, wire::kSsnCfgSetHandle, 65538);
    le::put_u32(set, wire::kSsnCfgSetOne, 1);
    le::put_u32(set, wire::kSsnCfgSetEto, 90);
    ASSERT_EQ(send(kPort0, "set_session_conf", set), 0u);
    cfg =
        read_sized(kPort0, "get_sessionconfig_size", "get_session_conf", wire::kSsnCfgBytes, 65538);
    EXPECT_EQ(le::u32(cfg, wire::kSsnCfgEto), 90u);

    // The temperature is the adapter's, through either function; the Tamrin
    // does not report one.
    Bytes addl(wire::kAddlAttrBytes);
    // The temperature is per adapter: iSCSI port 1 and NIC port 1 both read 52, and NIC port 3
    // reads 0.
    ASSERT_EQ(ioctl_get_cnt_additional_attribs(kPort0, addl, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(addl[wire::kAddlAttrTemperature], 52);
    ASSERT_EQ(ioctl_get_cnt_additional_attribs(1, addl, 0, 0, wire::kProtocolNic), 0u);
    EXPECT_EQ(addl[wire::kAddlAttrTemperature], 52);
    ASSERT_EQ(ioctl_get_cnt_additional_attribs(3, addl, 0, 0, wire::kProtocolNic), 0u);
    EXPECT_EQ(addl[wire::kAddlAttrTemperature], 0);
}

// A logical HBA the fixture does not list exists when the function reports
// it, and keeps what the host writes across later live changes.
TEST_F(IscsiRecords, AnUnlistedLogicalHbaKeepsWhatTheHostWrites) {
    start("kx2_single_port.json"); // two logical HBAs reported, none listed
    Bytes d(wire::kDiscBytes);
    // Domain 1 is a logical HBA the function reports but the fixture does not list; it starts with
    // no iSNS server.
    ASSERT_EQ(send(1, "get_discoveryparams", d, 1), 0u);
    EXPECT_EQ(le::u32(d, wire::kDiscIsnsCount), 0u);
    le::put_u32(d, wire::kDiscFlags, wire::kDiscIsnsEnabled | wire::kDiscIsnsStatic);
    le::put_u32(d, wire::kDiscIsnsCount, 1);
    wire::put_ipv4(d, wire::kDiscIsnsAddress, {10, 0, 0, 5});
    le::put_u16(d, wire::kDiscIsnsPort, 3205);
    ASSERT_EQ(send(1, "set_discoveryparams", d, 1), 0u);
    ASSERT_EQ(ctl("set /host/banner true"), 0); // a reload of the whole state
    Bytes back(wire::kDiscBytes);
    ASSERT_EQ(send(1, "get_discoveryparams", back, 1), 0u);
    EXPECT_EQ(le::u32(back, wire::kDiscIsnsCount), 1u);
    EXPECT_EQ(ip(back, wire::kDiscIsnsAddress), "10.0.0.5");
    // Domain 2 is not reported.
    EXPECT_NE(send(1, "get_discoveryparams", back, 2), 0u);
}

// The firmware reads the live state: sessions and targets come and go and
// counters move through the control channel, between two commands.
TEST_F(IscsiRecords, LiveChangesThroughTheControlChannel) {
    start();
    const std::string s0 = kLhba0 + "/sessions/0";
    // Counters move by the amount given: cmd_pdus goes from 1200 to 1205; the bump on login
    // failures below gives no amount and adds one, 3 to 4.
    ASSERT_EQ(ctl("bump " + s0 + "/stats/cmd_pdus 5"), 0);
    ASSERT_EQ(ctl("bump " + kLhba0 + "/login_stats/failures"), 0);
    // The single-session form: a handle at kSsnStatHandle with no batch marker, answered in the
    // same small buffer.
    Bytes req(wire::kSsnStatsSizeQueryBytes);
    le::put_u32(req, wire::kSsnStatHandle, 65537);
    ASSERT_EQ(send(kPort0, "get_SsnAttr_params", req), 0u);
    EXPECT_EQ(le::u32(req, wire::kSsnStatCmdPdus), 1205u);
    Bytes login(wire::kLoginStatsBytes);
    ASSERT_EQ(send(kPort0, "get_login_params", login), 0u);
    EXPECT_EQ(le::u32(login, wire::kLoginFailures), 4u);

    // Drop the first session: the list shrinks and its record is gone.
    ASSERT_EQ(ctl("drop " + s0), 0);
    // After the drop, select-all lists two of the three sessions.
    Bytes all = read_sized(kPort0, "get_activesessionidbuffersize", "get_activesessionid",
                           wire::kSsnIdSizeQueryBytes, 0, wire::kSsnIdSelectAll);
    EXPECT_EQ(le::u32(all, wire::kSsnIdCount), 2u);
    Bytes gone(wire::kSsnSizeQueryBytes);
    le::put_u32(gone, 0, 65537);
    std::uint16_t size = 0;
    EXPECT_EQ(size_query(kPort0, "get_a_session_size", gone, &size), 27u);

    // Add a session and a target; close a session.
    ASSERT_EQ(ctl("add " + kLhba0 + R"(/sessions/- {"handle": 700, "target": ")" + kDisk1 +
                  R"(", "connections": [{"id": 9, "destination": "10.10.1.20"}]})"),
              0);
    // targets/0 inserts at the front, so ID 40 is listed first.
    ASSERT_EQ(
        ctl("add " + kLhba0 + R"(/targets/0 {"id": 40, "name": "iqn.2010-01.com.storage:new"})"),
        0);
    // After the drop, sessions/0 is 65538; closing it while 65539 is already closed leaves the
    // appended 700 as the only open session.
    ASSERT_EQ(ctl("set " + kLhba0 + "/sessions/0/state \"closed\""), 0);
    Bytes open = read_sized(kPort0, "get_activesessionidbuffersize", "get_activesessionid",
                            wire::kSsnIdSizeQueryBytes, 0);
    ASSERT_EQ(le::u32(open, wire::kSsnIdCount), 1u);
    EXPECT_EQ(le::u32(open, wire::session_id_at(0)), 700u);
    Bytes ids = read_sized(kPort0, "get_all_tgt_id_buffer_size", "get_all_tgt_id",
                           wire::kTgtIdSizeQueryBytes, 0);
    // The four original targets plus the new one.
    EXPECT_EQ(le::u32(ids, wire::kTgtIdCount), 5u);
    EXPECT_EQ(le::u32(ids, wire::target_id_at(0)), 40u);

    // A change the fixture check refuses leaves the state as it was.
    EXPECT_NE(ctl("add " + kLhba0 + R"(/targets/- {"id": 40, "name": "iqn.x:dup"})"), 0);
    // Each refused change returns nonzero: a duplicate target ID, a tsih pushed past the check's
    // range, and a drop of a session index that does not exist.
    EXPECT_NE(ctl("bump " + kLhba0 + "/sessions/0/tsih 70000"), 0);
    EXPECT_NE(ctl("drop " + kLhba0 + "/sessions/9"), 0);
    ids = read_sized(kPort0, "get_all_tgt_id_buffer_size", "get_all_tgt_id",
                     wire::kTgtIdSizeQueryBytes, 0);
    // Still five after the three refusals.
    EXPECT_EQ(le::u32(ids, wire::kTgtIdCount), 5u);
    // What the host wrote survives a live change elsewhere.
    Bytes set(wire::kSsnCfgSetBytes);
    // Session 700's config is written, a counter elsewhere is bumped, and the read shows the
    // written ETO kept.
    le::put_u32(set, wire::kSsnCfgSetHandle, 700);
    le::put_u32(set, wire::kSsnCfgSetEto, 77);
    ASSERT_EQ(send(kPort0, "set_session_conf", set), 0u);
    ASSERT_EQ(ctl("bump " + kLhba0 + "/login_stats/failures"), 0);
    Bytes cfg =
        read_sized(kPort0, "get_sessionconfig_size", "get_session_conf", wire::kSsnCfgBytes, 700);
    EXPECT_EQ(le::u32(cfg, wire::kSsnCfgEto), 77u);
}

TEST_F(IscsiRecords, HostFileWriteFailuresAreReportedNotIgnored) {
    start();
    // A directory where the banner file goes: the rename over it fails.
    std::filesystem::create_directories(emu.root + "/etc/banner/x");
    // The rename fails, the control command reports it, and the temporary file is not left behind.
    EXPECT_NE(ctl("set /host/banner true"), 0);
    EXPECT_FALSE(std::filesystem::exists(emu.root + "/etc/banner.tmp"));
    std::filesystem::remove_all(emu.root + "/etc/banner");
    // With the directory gone, the same change succeeds.
    EXPECT_EQ(ctl("set /host/banner true"), 0);
}

} // namespace

namespace {

// The generated benchmark host: 16 adapters of 4 ports, 128 targets and 64
// sessions on each port; the lists and a full batch of statistics rows fit.
TEST_F(IscsiRecords, LargeFixtureServesEveryPort) {
    // The generated fixture's 16 adapters of 4 ports make 64 iSCSI ports, so port 64 is the last.
    start(KXEMU_LARGE_FIXTURE);
    ASSERT_EQ(zota_glob.valid_hba, 64u);
    EXPECT_EQ(zota_glob.nic_valid_hba, 32u);
    const std::uint32_t last = 64;
    Bytes ids = read_sized(last, "get_all_tgt_id_buffer_size", "get_all_tgt_id",
                           wire::kTgtIdSizeQueryBytes, 0);
    EXPECT_EQ(le::u32(ids, wire::kTgtIdCount), 128u);
    Bytes sessions = read_sized(last, "get_activesessionidbuffersize", "get_activesessionid",
                                wire::kSsnIdSizeQueryBytes, 0, wire::kSsnIdSelectAll);
    ASSERT_EQ(le::u32(sessions, wire::kSsnIdCount), 64u);
    Bytes req(wire::kListBufferBytes);
    le::put_u32(req, wire::kSsnStatsReqMarker, wire::kSsnStatsBatchMarker);
    // A full batch of handles taken from port 64's session list; this needs kSsnStatsMaxBatch to
    // be no more than the 64 sessions listed.
    le::put_u32(req, wire::kSsnStatsReqCount, wire::kSsnStatsMaxBatch);
    for (std::size_t j = 0; j < wire::kSsnStatsMaxBatch; ++j)
        le::put_u32(req, wire::session_stats_request_handle(j),
                    le::u32(sessions, wire::session_id_at(j)));
    ASSERT_EQ(send(last, "get_SsnAttr_params", req), 0u);
    // The last row carries the last requested handle, so a full batch of rows fits the list
    // buffer.
    const std::size_t final_row = wire::session_stats_row(wire::kSsnStatsMaxBatch - 1);
    EXPECT_EQ(le::u32(req, final_row + wire::kSsnStatHandle),
              le::u32(sessions, wire::session_id_at(wire::kSsnStatsMaxBatch - 1)));
}

} // namespace
