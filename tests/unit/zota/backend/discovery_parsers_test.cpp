// The readers of what comes back from a SendTargets portal and from a
// target's SCSI answers: each reads only within the answer, refuses a reply
// whose counts do not fit it, and computes sizes in 64 bits.
#include "common/le.h"
#include "zota/backend/discovery/discovery_reply.h"
#include "zota/backend/discovery/scsi_reply.h"
#include "zota/os/wire/discovery_wire.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace w = zota::wire;
using Bytes = std::vector<std::uint8_t>;

// One portal address as the test writes it into a SendTargets reply.
struct Addr {
    std::array<std::uint8_t, 4> ip;
    std::uint16_t port;
    std::uint32_t tag;
};

// Appends one entry to the reply at its current end. Its size comes from sendtargets_entry_bytes
// for the address count, and every field offset is taken relative to that start. A name is written
// through put_text within kIscsiNameBytes.
void add_entry(Bytes& r, const std::string& name, const std::vector<Addr>& addrs) {
    std::size_t off = r.size();
    r.resize(off + w::sendtargets_entry_bytes(addrs.size()), 0);
    zota::le::put_u32(r, off + w::kStEntAddrCount, static_cast<std::uint32_t>(addrs.size()));
    zota::le::put_text(r, off + w::kStEntName, w::kIscsiNameBytes, name);
    for (std::size_t a = 0; a < addrs.size(); ++a) {
        std::size_t e = off + w::sendtargets_address(a);
        w::put_ipv4(r, e + w::kStAddrIpv4, addrs[a].ip);
        zota::le::put_u16(r, e + w::kStAddrPort, addrs[a].port);
        zota::le::put_u32(r, e + w::kStAddrTag, addrs[a].tag);
    }
}

// A reply holding two entries: the first with no addresses, the second with two.
Bytes two_targets() {
    Bytes r(w::kStEntries, 0);
    zota::le::put_u32(r, w::kStCount, 2);
    add_entry(r, "iqn.2001-04.com.example:a", {});
    add_entry(r, "iqn.2001-04.com.example:b", {{{10, 0, 0, 5}, 3260, 1}, {{10, 0, 1, 5}, 3261, 7}});
    return r;
}

TEST(SendTargetsReply, ReadsEveryEntryAndItsAddresses) {
    auto t = zota::discovery::parse_sendtargets_reply(two_targets());
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->size(), 2u);
    EXPECT_EQ((*t)[0].name, "iqn.2001-04.com.example:a");
    EXPECT_TRUE((*t)[0].addresses.empty()); // still takes one address's room
    ASSERT_EQ((*t)[1].addresses.size(), 2u);
    EXPECT_EQ((*t)[1].addresses[1].address, "10.0.1.5");
    EXPECT_EQ((*t)[1].addresses[1].port, 3261);
    EXPECT_EQ((*t)[1].addresses[1].group_tag, 7u);
}

TEST(SendTargetsReply, RefusesAReplyWhoseCountsDoNotFitIt) {
    const Bytes whole = two_targets();
    struct Case {
        const char* what;
        Bytes reply;
    };
    std::vector<Case> cases;
    // Three bytes cannot hold the count word, so nothing can be read.
    cases.push_back({"shorter than its count word", Bytes(3, 0)});
    cases.push_back({"cut inside the last address", Bytes(whole.begin(), whole.end() - 1)});
    Bytes count = whole;
    zota::le::put_u32(count, w::kStCount, 3);
    cases.push_back({"one target more than it holds", count});
    // A count of 0xFFFFFFFF checks that the size worked out from it does not wrap round and pass
    // as fitting.
    zota::le::put_u32(count, w::kStCount, 0xFFFFFFFF);
    cases.push_back({"a count near 2^32", count});
    Bytes addrs = whole;
    // The first entry has no addresses, so the second entry starts sendtargets_entry_bytes(0)
    // after kStEntries. This writes 3 into its address count, while it holds 2.
    zota::le::put_u32(addrs, w::kStEntries + w::sendtargets_entry_bytes(0) + w::kStEntAddrCount, 3);
    cases.push_back({"an address more than the entry holds", addrs});
    // This now also sets the first entry's address count near 2^32, while the second still claims
    // 3.
    zota::le::put_u32(addrs, w::kStEntries + w::kStEntAddrCount, 0xFFFFFFFF);
    cases.push_back({"an address count near 2^32", addrs});
    for (const Case& c : cases)
        EXPECT_FALSE(zota::discovery::parse_sendtargets_reply(c.reply).has_value()) << c.what;

    // A reply with only the header and a count of 0 is accepted as an empty list, unlike a
    // refusal.
    Bytes none(w::kStEntries, 0);
    auto empty = zota::discovery::parse_sendtargets_reply(none);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(SendTargetsReply, ANameFillingItsFieldIsCutToAValue) {
    Bytes r(w::kStEntries, 0);
    zota::le::put_u32(r, w::kStCount, 1);
    // A name filling the whole field with no terminator is read as kIscsiNameBytes − 1 characters.
    add_entry(r, std::string(w::kIscsiNameBytes, 'n'), {{{10, 0, 0, 5}, 3260, 1}});
    auto t = zota::discovery::parse_sendtargets_reply(r);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ((*t)[0].name.size(), w::kIscsiNameBytes - 1);
}

TEST(ScsiReplies, InquiryAndSerialStayInsideTheAnswer) {
    Bytes inq(w::kInquiryBytes, 0);
    inq[0] = 0x61; // qualifier 3, type 1
    // Vendor and product keep their trailing spaces in the parsed result.
    zota::le::put_text(inq, w::kInquiryVendor, 8, "KORVEX  ");
    zota::le::put_text(inq, w::kInquiryProduct, 16, "KXEMU DISK      ");
    auto i = zota::scsi::parse_inquiry(inq);
    ASSERT_TRUE(i.has_value());
    EXPECT_EQ(i->device_type, 1);
    EXPECT_EQ(i->vendor, "KORVEX  ");
    EXPECT_EQ(i->product, "KXEMU DISK      ");
    // A 31-byte answer is refused.
    EXPECT_FALSE(zota::scsi::parse_inquiry(Bytes(inq.begin(), inq.begin() + 31)).has_value());

    // The page claims 200 bytes but only 3 follow, so the serial is cut to those 3.
    Bytes page = {0, w::kPageUnitSerial, 0, 200, 'S', 'N', '1'};
    EXPECT_EQ(zota::scsi::parse_unit_serial(page), "SN1"); // length 200, answer 3
    // Any page code other than kPageUnitSerial is refused.
    page[1] = 0x83;
    EXPECT_FALSE(zota::scsi::parse_unit_serial(page).has_value());
    EXPECT_FALSE(zota::scsi::parse_unit_serial(Bytes{0, w::kPageUnitSerial, 0}).has_value());
}

// Builds a reply of big-endian 32-bit words, appending four bytes per word.
Bytes be(std::initializer_list<std::uint32_t> words) {
    Bytes b;
    for (std::uint32_t v : words) {
        b.resize(b.size() + 4);
        w::put_be32(b, b.size() - 4, v);
    }
    return b;
}

TEST(ScsiReplies, CapacityIsSixtyFourBitAndRefusesBlockLengthZero) {
    // The first word is the last block, not the count: (2097151 + 1) × 512 = 2^21 × 2^9 = 2^30.
    auto c10 = zota::scsi::parse_read_capacity10(be({2097151, 512}));
    ASSERT_TRUE(c10.has_value());
    EXPECT_FALSE(c10->needs_16);
    EXPECT_EQ(c10->capacity.bytes, 1ull << 30);
    // A last block of 0xFFFFFFFF means the 10-byte answer cannot hold the size, so needs_16 is
    // set.
    EXPECT_TRUE(zota::scsi::parse_read_capacity10(be({0xFFFFFFFF, 512}))->needs_16);
    // A block length of 0 is refused, as is an answer of only one word.
    EXPECT_FALSE(zota::scsi::parse_read_capacity10(be({100, 0})).has_value());
    EXPECT_FALSE(zota::scsi::parse_read_capacity10(be({100})).has_value());

    // 2^33 blocks of 4096 bytes: 32 TiB, past any 32-bit product.
    auto c16 = zota::scsi::parse_read_capacity16(be({1, 0xFFFFFFFF, 4096}));
    // The high word 1 and the low word 0xFFFFFFFF make the last block 2^33 − 1, so there are 2^33
    // blocks; × 4096 = 2^45.
    ASSERT_TRUE(c16.has_value());
    EXPECT_EQ(c16->bytes, 1ull << 45);
    // Refused in turn: a block length of 0; a last block of 2^64 − 1, where adding one wraps; a
    // last block of 0x00FFFFFF × 2^32, whose byte count at 512 passes 2^64; and an answer of two
    // words.
    EXPECT_FALSE(zota::scsi::parse_read_capacity16(be({1, 0, 0})).has_value());
    EXPECT_FALSE(zota::scsi::parse_read_capacity16(be({0xFFFFFFFF, 0xFFFFFFFF, 512})).has_value());
    EXPECT_FALSE(zota::scsi::parse_read_capacity16(be({0x00FFFFFF, 0, 512})).has_value());
    EXPECT_FALSE(zota::scsi::parse_read_capacity16(be({0, 7})).has_value());
}

TEST(ScsiReplies, SizeTexts) {
    // Units step by 1024, with two decimals above bytes. Without the tb flag, 3 × 2^40 stays in GB
    // as 3072.00.
    struct Case {
        std::uint64_t bytes;
        bool tb;
        const char* text;
    } cases[] = {
        {512, false, "512 Bytes"},         {1536, false, "1.50 KB"},
        {5ull << 20, false, "5.00 MB"},    {1ull << 30, false, "1.00 GB"},
        {3ull << 40, false, "3072.00 GB"}, {3ull << 40, true, "3.00 TB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zota::scsi::lun_size_text(c.bytes, c.tb), c.text) << c.bytes;
}

} // namespace
