// The firmware record readers against records built byte by byte at the
// wire offsets, and against damaged records: short answers, counts that
// overrun the answer, text without its NUL.
#include "common/le.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/os/wire/iscsi_wire.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

namespace w = zota::wire;
namespace le = zota::le;
using namespace zota::iscsi;
using Buf = std::vector<std::uint8_t>;

Buf target_record(std::uint32_t groups, std::uint16_t portals_in_last) {
    Buf r(w::target_record_bytes(groups, portals_in_last), 0);
    le::put_u32(r, w::kTgtId, 7);
    le::put_text(r, w::kTgtName, w::kIscsiNameBytes, "iqn.2001-04.com.example:disk1");
    le::put_u32(r, w::kTgtGroupCount, groups);
    for (std::uint32_t g = 0; g < groups; ++g) {
        // Every group holds one portal except the last, which holds portals_in_last.
        std::uint16_t n = g + 1 == groups ? portals_in_last : 1;
        le::put_u16(r, w::target_group(g) + w::kTgtGrpTag, static_cast<std::uint16_t>(g + 1));
        le::put_u16(r, w::target_group(g) + w::kTgtGrpPortalCount, n);
        for (std::uint16_t p = 0; p < n; ++p) {
            w::put_ipv4(r, w::target_portal_address(g, p),
                        {10, 0, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(p + 1)});
            le::put_u16(r, w::target_portal_port(g, p), static_cast<std::uint16_t>(3260 + p));
        }
    }
    return r;
}

Buf session_record(std::uint16_t connections) {
    Buf r(w::session_record_bytes(connections), 0);
    le::put_u32(r, w::kSsnHandle, 0x1234);
    le::put_u32(r, w::kSsnState, w::kSsnStateClosed);
    // The last two ISID bytes, 0x00 0x01, are what the reader returns as the qualifier 0x0001.
    const std::uint8_t isid[6] = {0x80, 0x12, 0x34, 0x56, 0x00, 0x01};
    std::copy(std::begin(isid), std::end(isid), r.begin() + w::kSsnIsid);
    le::put_u16(r, w::kSsnConnCount, connections);
    // A target name that fills its whole field: no NUL inside it.
    std::fill_n(r.begin() + w::kSsnTargetName, w::kIscsiNameBytes, 'a');
    le::put_text(r, w::kSsnInitiatorName, w::kIscsiNameBytes, "iqn.init");
    for (std::uint16_t c = 0; c < connections; ++c) {
        le::put_u32(r, w::session_conn(c) + w::kConnId, 100u + c);
        le::put_u16(r, w::session_conn(c) + w::kConnDestPort, 3260);
        w::put_ipv4(r, w::session_conn(c) + w::kConnDestAddress, {192, 168, 1, 9});
    }
    return r;
}

TEST(IscsiRecords, TargetRecordPortalGroups) {
    auto t = parse_target_record(target_record(2, 2));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, 7u);
    EXPECT_EQ(t->name, "iqn.2001-04.com.example:disk1");
    ASSERT_EQ(t->groups.size(), 2u);
    EXPECT_EQ(t->groups[0].tag, 1);
    ASSERT_EQ(t->groups[1].portals.size(), 2u);
    EXPECT_EQ(t->groups[1].portals[1].address, "10.0.1.2");
    EXPECT_EQ(t->groups[1].portals[1].port, 3261);

    // Counts that promise more than the record holds yield what is there.
    Buf r = target_record(1, 1);
    // The buffer was sized for one group with one portal. Both counts are raised to their maximum,
    // and the reader must still stop at one group and one portal.
    le::put_u32(r, w::kTgtGroupCount, 0xFFFFFFFF);
    le::put_u16(r, w::target_group(0) + w::kTgtGrpPortalCount, 0xFFFF);
    t = parse_target_record(r);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->groups.size(), 1u);
    EXPECT_EQ(t->groups[0].portals.size(), 1u);
    // This buffer is one byte short of holding the four-byte group count, so the reader refuses
    // it.
    EXPECT_FALSE(parse_target_record(Buf(w::kTgtGroupCount + 3, 0)));
}

TEST(IscsiRecords, SessionRecordIsidAndConnections) {
    auto s = parse_session_record(session_record(2));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->isid_qualifier(), 0x0001); // bytes 4..5 big-endian
    // The target name fills its whole field with no NUL, and the reader keeps one byte fewer than
    // the field.
    EXPECT_EQ(s->target_name.size(), w::kIscsiNameBytes - 1);
    EXPECT_STREQ(session_state_text(s->state), "Closed");
    ASSERT_EQ(s->connections.size(), 2u);
    EXPECT_EQ(s->connections[1].id, 101u);
    EXPECT_EQ(s->connections[1].destination_address, "192.168.1.9");

    Buf r = session_record(1);
    le::put_u16(r, w::kSsnConnCount, 5000); // far more than the record holds
    s = parse_session_record(r);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connections.size(), 1u);
    // A buffer that ends at kSsnOptions lacks the session's fixed part and is refused.
    EXPECT_FALSE(parse_session_record(Buf(w::kSsnOptions, 0)));
}

// Each case pins down which text a state word yields. Open and Closed together give "Open". Bit 12
// alone and bits 6 and 13 together both give "In Recovery". Zero gives "Unknown".
TEST(IscsiRecords, StateTextFirstMatchWins) {
    struct {
        std::uint32_t bits;
        const char* text;
    } cases[] = {{w::kSsnStateOpen | w::kSsnStateClosed, "Open"},
                 {1u << 12, "In Recovery"},
                 {1u << 6 | 1u << 13, "In Recovery"},
                 {w::kSsnStateLoginFailed, "Login failed"},
                 {0, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(session_state_text(c.bits), c.text) << c.bits;
}

TEST(IscsiRecords, IdListsAreBoundedByTheAnswer) {
    Buf tids(w::target_id_list_bytes(3), 0);
    // The count claims 1000 ids, but the buffer holds only three, so three ids come back.
    le::put_u32(tids, w::kTgtIdCount, 1000);
    le::put_u32(tids, w::target_id_at(2), 42);
    auto ids = parse_target_ids(tids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[2], 42u);

    Buf sids(w::session_id_list_bytes(2), 0);
    le::put_u32(sids, w::kSsnIdCount, 2);
    le::put_u32(sids, w::session_id_at(1), 9);
    EXPECT_EQ(parse_session_ids(sids), (std::vector<std::uint32_t>{0, 9}));
    // Three bytes cannot hold the four-byte count, so the list is empty.
    EXPECT_TRUE(parse_session_ids(Buf(3, 0xFF)).empty());
}

TEST(IscsiRecords, ReportLuns) {
    // The answer is an eight-byte header followed by 300 eight-byte entries. The limit passed in
    // caps the result at 255.
    Buf d(8 + 8 * 300, 0);
    w::put_be32(d, w::kReportLunsListLength, 8 * 300);
    d[8] = 0x00;
    d[9] = 0x05; // LUN 5 in the first two bytes of the entry
    auto luns = parse_report_luns(d, w::kMaxLunsPerTarget);
    ASSERT_EQ(luns.size(), 255u);
    EXPECT_EQ(luns[0], 0x00050000u); // BE u32 of bytes 0..3, high word from 4..7
    // A list length beyond the answer stops at the answer's end.
    Buf short_answer(8 + 8 * 2, 0);
    w::put_be32(short_answer, w::kReportLunsListLength, 8 * 1000);
    // The list length claims 1000 entries, but only two whole entries follow the header.
    EXPECT_EQ(parse_report_luns(short_answer, 255).size(), 2u);
}

TEST(IscsiRecords, SessionStatisticsRowByHandle) {
    // Three rows carry handles 10, 11 and 12. Handle 12 is therefore row 2, the row given the
    // large transmit count.
    Buf a(w::kSsnStatsRowBytes * 3, 0);
    for (std::uint32_t j = 0; j < 3; ++j)
        le::put_u32(a, w::session_stats_row(j) + w::kSsnStatHandle, 10 + j);
    le::put_u64(a, w::session_stats_row(2) + w::kSsnStatTxOctets, 1ull << 40);
    auto row = find_session_stats_row(a, 3, 12);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->tx_octets, 1ull << 40);
    // No row carries handle 13.
    EXPECT_FALSE(find_session_stats_row(a, 3, 13));
    // Rows the answer does not hold whole are not looked at.
    EXPECT_FALSE(find_session_stats_row(std::span(a).first(a.size() - 1), 3, 12));
}

TEST(IscsiRecords, NegotiatedOptions) {
    Buf sp(w::kSessOptsBytes, 0);
    // Only the InitialR2T bit is set, so immediate data reads as off.
    sp[w::kSessOptBits] = w::kSessOptInitialR2T;
    auto so = parse_session_options(sp);
    EXPECT_TRUE(so.initial_r2t);
    EXPECT_FALSE(so.immediate_data);

    Buf cp(w::kConnOptsBytes, 0);
    cp[w::kConnOptChapInUse] = 1;
    le::put_u32(cp, w::kConnOptMutualChap, 1);
    le::put_text(cp, w::kConnOptTargetSecret, w::kChapSecretBytes, "abcdefghijkl");
    le::put_u16(cp, w::kConnOptTargetSecretLen, 12);
    // The initiator secret is two raw bytes, 0x01 and 0xAB, with length 2. It comes back as
    // "0x01ab": a "0x" prefix and two lowercase hex digits per byte.
    cp[w::kConnOptInitiatorSecret] = 0x01;
    cp[w::kConnOptInitiatorSecret + 1] = 0xAB;
    le::put_u16(cp, w::kConnOptInitiatorSecretLen, 2);
    auto co = parse_connection_options(cp);
    EXPECT_TRUE(co.chap && co.mutual);
    EXPECT_EQ(co.target_secret, "abcdefghijkl");
    EXPECT_EQ(co.initiator_secret, "0x01ab");
    // A length past the field is cut at the field (16 bytes, zero-padded: hex).
    le::put_u16(cp, w::kConnOptTargetSecretLen, 0xFFFF);
    // The 16-byte field holds the twelve letters plus zero padding. The whole field comes back in
    // hex: "0x" and two digits for each byte.
    EXPECT_EQ(parse_connection_options(cp).target_secret.size(), 2 + 2 * w::kChapSecretBytes);
}

// Every reader on random damage of valid records, truncated at every
// length: what each returns stays within what the answer holds (entries that
// fit whole, text within its field, no more portals in a group than a group
// has room for), a record too short for its fixed part is refused, and none
// reads past what it is given (the sanitizer build checks that).
TEST(IscsiRecords, MutatedAnswersYieldOnlyWhatTheAnswerHolds) {
    // A fixed seed makes every round reproducible, and the trace below names the seed size, round
    // and length of any failure.
    std::mt19937 rng(12345);
    // The seeds are two records built above and three buffers filled with one byte value each. The
    // filled buffers are sized for the node parameters, the login statistics and two statistics
    // rows.
    const Buf seeds[] = {target_record(3, 2), session_record(3), Buf(w::kNodeBytes, 0xFF),
                         Buf(w::kLoginStatsBytes, 0x41), Buf(w::kSsnStatsRowBytes * 2, 0x7F)};
    for (const Buf& seed : seeds) {
        for (int round = 0; round < 200; ++round) {
            Buf b = seed;
            // Each round overwrites eight random bytes, then truncates the copy to any length from
            // zero up to its full size.
            for (int k = 0; k < 8; ++k)
                b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
            b.resize(rng() % (b.size() + 1));
            SCOPED_TRACE(::testing::Message() << "seed of " << seed.size() << " bytes, round "
                                              << round << ", " << b.size() << " bytes");

            if (auto t = parse_target_record(b)) {
                EXPECT_LT(t->name.size(), w::kIscsiNameBytes);
                EXPECT_LT(t->alias.size(), w::kIscsiAliasBytes);
                for (std::size_t g = 0; g < t->groups.size(); ++g) {
                    // Each group a reader returns must have its first four bytes within the
                    // answer.
                    EXPECT_LE(w::target_group(g) + 4, b.size());
                    EXPECT_LE(t->groups[g].portals.size(), w::kTgtMaxPortalsPerGroup);
                    if (!t->groups[g].portals.empty()) {
                        // The port field of a group's last returned portal must end within the
                        // answer.
                        EXPECT_LE(w::target_portal_port(g, t->groups[g].portals.size() - 1) + 2,
                                  b.size());
                    }
                }
            } else {
                // A refusal is allowed only when the answer cannot hold the four-byte group count.
                EXPECT_LT(b.size(), w::kTgtGroupCount + 4);
            }
            if (auto s = parse_session_record(b)) {
                EXPECT_LE(w::kSsnOptions + kSessionPartBytes, b.size());
                // Connections returned never exceed the count the record states, and every one
                // fits whole in the answer.
                EXPECT_LE(s->connections.size(), s->connection_count);
                EXPECT_LE(w::session_record_bytes(s->connections.size()), b.size());
                EXPECT_LT(s->target_name.size(), w::kIscsiNameBytes);
                EXPECT_LT(s->initiator_name.size(), w::kIscsiNameBytes);
            } else {
                EXPECT_LT(b.size(), w::kSsnOptions + kSessionPartBytes);
            }
            if (auto ids = parse_target_ids(b); !ids.empty()) {
                EXPECT_LE(w::target_id_at(ids.size() - 1) + 4, b.size());
            }
            if (auto ids = parse_session_ids(b); !ids.empty()) {
                EXPECT_LE(w::session_id_at(ids.size() - 1) + 4, b.size());
            }
            auto luns = parse_report_luns(b, 255);
            EXPECT_LE(luns.size(), 255u);
            // Entries start at kReportLunsEntries. The max covers answers shorter than that
            // header, where no LUN may come back.
            EXPECT_LE(w::kReportLunsEntries + w::kReportLunsEntryBytes * luns.size(),
                      std::max(b.size(), w::kReportLunsEntries));
            // Each fixed-size reader succeeds exactly when the answer is at least as long as its
            // fixed part.
            EXPECT_EQ(parse_node_params(b).has_value(), b.size() >= kNodeParamsBytes);
            EXPECT_EQ(parse_initiator_stats(b).has_value(), b.size() >= kInitiatorParamsBytes);
            EXPECT_EQ(parse_login_stats(b).has_value(), b.size() >= kLoginParamsBytes);
            (void)find_session_stats_row(b, 49, static_cast<std::uint32_t>(rng()));
            (void)parse_initiator_name(b);
            (void)parse_isns_server(b);
            (void)parse_session_options(b);
            (void)parse_connection_options(b);
        }
    }
}

} // namespace
