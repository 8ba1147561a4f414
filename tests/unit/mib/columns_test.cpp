// The column table and its conversions against the MIB modules: every
// served object is the module's object of that name, answered with the
// module's type, and every value a conversion or fallback produces is one
// the module allows.
#include "answer.h"
#include "mib/column_table.h"
#include "mib/convert.h"
#include "mib_rules.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class Columns : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, so every test shares the same parsed MIB modules.
    static void SetUpTestSuite() { mibrules::load(RAVADE_MIB_DIR); }
    // Looks up the module's object by the column's OID. EXPECT_TRUE rather than ASSERT reports a
    // missing column but lets the caller's loop go on with a default-constructed Rule.
    static mibrules::Rule rule(const MibColumn& c) {
        auto r = mibrules::rule_for(c.oid);
        EXPECT_TRUE(r.has_value()) << c.name << " is not in the MIB modules";
        return r.value_or(mibrules::Rule{});
    }
};

TEST_F(Columns, EveryColumnIsTheModulesObjectWithItsTypeAndAccess) {
    // Pins the table's size: adding or dropping a column means changing this count.
    ASSERT_EQ(mib_columns().size(), 148u);
    for (const MibColumn& c : mib_columns()) {
        mibrules::Rule r = rule(c);
        EXPECT_EQ(r.name, c.name);
        // The probe carries the column's type with the least value the module's range or
        // enumeration allows. For an enumerated Integer that is the first enum; otherwise it is
        // the low bound of the first range. An OID gets {0,0}, and a sized OCTET STRING gets the
        // shortest length. A failure here therefore comes from name or type, not from value.
        mibrules::Answer probe;
        probe.type = static_cast<std::uint8_t>(c.type);
        // The type alone: a value the check cannot fault for range.
        if (r.syntax == mibrules::Syntax::Integer && !r.enums.empty())
            probe.number = static_cast<std::uint64_t>(r.enums.front());
        else if (!r.ranges.empty())
            probe.number = r.ranges.front().low;
        if (r.syntax == mibrules::Syntax::ObjectId) probe.oid = {0, 0};
        if (!r.ranges.empty() && (r.syntax == mibrules::Syntax::OctetString))
            probe.octets.resize(r.ranges.front().low);
        EXPECT_EQ(mibrules::check(r, probe), "") << c.name;
        // ReadWrite and ReadCreate both count as writable, so any access but RO must match one of
        // them. RC must appear exactly where the module uses RowStatus.
        bool writable =
            r.access == mibrules::Access::ReadWrite || r.access == mibrules::Access::ReadCreate;
        EXPECT_EQ(c.access != MibAccess::RO, writable) << c.name;
        EXPECT_EQ(c.access == MibAccess::RC, r.textual_convention == "RowStatus") << c.name;
    }
}

TEST_F(Columns, ColumnsComeInOidOrder) {
    auto cols = mib_columns();
    // The comparison is strict, so a repeated OID fails as well as a reversed pair. An OID that is
    // a prefix of the next one still counts as in order.
    for (std::size_t i = 1; i < cols.size(); ++i)
        EXPECT_TRUE(std::lexicographical_compare(std::begin(cols[i - 1].oid),
                                                 std::end(cols[i - 1].oid), std::begin(cols[i].oid),
                                                 std::end(cols[i].oid)))
            << cols[i - 1].name << " before " << cols[i].name;
}

// A ranged column's range lies within the module's, and every fallback that
// answers is a value the module allows.
TEST_F(Columns, RangesAndFallbacksConform) {
    for (const MibColumn& c : mib_columns()) {
        mibrules::Rule r = rule(c);
        // Only these two conversions carry bounds of their own. Both ends are checked, so a bound
        // wider than the module's range on either side fails.
        if (c.conv == MibConv::Unsigned || c.conv == MibConv::BurstLength) {
            mibrules::Answer low, high;
            low.type = high.type = static_cast<std::uint8_t>(c.type);
            low.number = c.low;
            high.number = c.high;
            EXPECT_EQ(mibrules::check(r, low), "") << c.name;
            EXPECT_EQ(mibrules::check(r, high), "") << c.name;
        }
        // A column with no fallback has nothing more to check. Otherwise the fallback's value goes
        // through answer_of, like a converted one.
        if (c.fallback == nullptr) continue;
        MibValue v;
        mib_fallback(c, v);
        EXPECT_EQ(mibrules::check(r, answer_of(v)), "") << c.name << " fallback";
    }
}

struct Case {
    MibColumnId column;
    const char* text;
    const char* expected; // numbers and text; "-" for the fallback; "!" for no such instance
};

// Renders a value the way the cases expect. An absent value shows as "!", and a number shows in
// decimal. Text keeps printable bytes and writes others as \xNN. For example, ISID 400001370000
// gives bytes 40 00 01 37 00 00, shown as "@\x00\x017\x00\x00". An OID shows dotted with a leading
// dot.
std::string shown(const MibValue& v) {
    if (!v.present) return "!";
    if (v.type == MibType::Str) {
        std::string out;
        for (std::uint32_t i = 0; i < v.len; ++i) {
            unsigned char ch = static_cast<unsigned char>(v.bytes[i]);
            // Printable ASCII is 0x20 through 0x7e. Anything else, including DEL, is escaped.
            if (ch >= 0x20 && ch < 0x7f)
                out += static_cast<char>(ch);
            else {
                // "\xNN" plus its terminator needs five bytes, so eight leaves room.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", ch);
                out += hex;
            }
        }
        return out;
    }
    if (v.type == MibType::Oid) {
        std::string out;
        // answer_of copies the 32-bit sub-identifiers out of the value's byte buffer.
        auto a = answer_of(v);
        for (auto id : a.oid)
            out += "." + std::to_string(id);
        return out;
    }
    return std::to_string(v.number);
}

// The conversions, each checked for its value and against the module.
TEST_F(Columns, ConversionsGiveValuesTheModulesAllow) {
    // A node name of 16 octets passes through unchanged. The five-octet "iqn.a" and the 224-octet
    // name both come out as present but empty text.
    const std::string name16 = "iqn.2001-04.a:xy"; // 16 octets
    const std::string name224 = "iqn." + std::string(220, 'n');
    // Counter cases trace the wrap: 4294967301 into a 32-bit LC column is 4294967301 - 2^32 = 5,
    // while the 64-bit column keeps it whole. A negative count such as -1 comes out as 0.
    const Case cases[] = {
        {kMibCol_iscsiNodeInitialR2T, "Yes", "1"},
        {kMibCol_iscsiNodeInitialR2T, "No", "2"},
        {kMibCol_iscsiSsnInitialR2T, "Yes", "1"},
        {kMibCol_iscsiSsnImmediateData, "No", "2"},
        {kMibCol_iscsiNodeDataPDUInOrder, "1", "1"},
        {kMibCol_iscsiNodeDataPDUInOrder, "0", "2"},
        {kMibCol_iscsiCxnHeaderIntegrity, "None", "3"},
        {kMibCol_iscsiCxnDataIntegrity, "CRC32C", "4"},
        {kMibCol_iscsiPortalPrimaryHdrDigest, "CRC32C", "4"},
        {kMibCol_iscsiCxnHeaderIntegrity, "garbage", "!"},
        {kMibCol_iscsiPortalPrimaryDataDigest, "garbage", "3"},
        {kMibCol_iscsiCxnState, "Logged-in", "2"},
        {kMibCol_iscsiCxnState, "Connection closed", "3"},
        {kMibCol_iscsiSsnFirstBurstLength, "Irrelevant", "65536"},
        {kMibCol_iscsiSsnFirstBurstLength, "8192", "8192"},
        {kMibCol_iscsiSsnFirstBurstLength, "100", "!"},
        {kMibCol_iscsiSsnLCTxDataOctets, "4294967301", "5"},
        {kMibCol_iscsiSsnLCRxDataOctets, "4294967295", "4294967295"},
        {kMibCol_iscsiSsnTxDataOctets, "4294967301", "4294967301"},
        {kMibCol_iscsiSsnCmdPDUs, "-1", "0"},
        {kMibCol_iscsiIntrLoginFailures, "3000000000", "3000000000"},
        {kMibCol_iscsiNodeFirstBurstLength, "", "65536"},
        {kMibCol_iscsiNodeMaxBurstLength, "x", "262144"},
        {kMibCol_iscsiNodeMaxOutstandingR2T, "0", "1"},
        {kMibCol_iscsiNodeMaxConnections, "", "1"},
        {kMibCol_iscsiNodeDefaultTime2Wait, "", "2"},
        {kMibCol_iscsiNodeDefaultTime2Retain, "", "20"},
        {kMibCol_iscsiNodeErrorRecoveryLevel, "7", "0"},
        {kMibCol_iscsiPortalMaxRecvDataSegLength, "", "8192"},
        {kMibCol_iscsiPortalMaxRecvDataSegLength, "65536", "65536"},
        {kMibCol_iscsiIntrPortalTag, "0", "1"},
        {kMibCol_iscsiSsnTSIH, "", "!"},
        {kMibCol_iscsiSsnTSIH, "12", "12"},
        {kMibCol_iscsiCxnMaxXmitDataSegLength, "", "!"},
        {kMibCol_iscsiCxnCid, "0", "!"},
        {kMibCol_iscsiCxnLocalPort, "65536", "!"},
        {kMibCol_iscsiNodeName, "iqn.a", ""},
        {kMibCol_iscsiNodeName, name16.c_str(), name16.c_str()},
        {kMibCol_iscsiNodeName, name224.c_str(), ""},
        {kMibCol_iscsiPortalAddr, "192.168.1.20", "\\xc0\\xa8\\x01\\x14"},
        {kMibCol_iscsiPortalAddr, "0.0.0.0", ""},
        {kMibCol_iscsiPortalAddrType, "192.168.1.20", "1"},
        {kMibCol_iscsiPortalAddrType, "", "0"},
        {kMibCol_iscsiIntrLastTgtFailureAddrType, "0", "0"},
        {kMibCol_iscsiIntrLastTgtFailureAddr, "1.2.3", ""},
        {kMibCol_ipsAuthIdentAddrType, "10.0.0.1", "1"},
        {kMibCol_ipsAuthIdentAddrStart, "10.0.0.1", "\\x0a\\x00\\x00\\x01"},
        {kMibCol_ipsAuthIdentAddrType, "", "0"},
        {kMibCol_iscsiSsnISID, "400001370000", "@\\x00\\x017\\x00\\x00"},
        {kMibCol_iscsiSsnISID, "0", "!"},
        {kMibCol_iscsiInstLastSsnFailureType, "DigestErrors", ".1.3.6.1.2.1.142.1.1.2.1.1.2"},
        {kMibCol_iscsiInstLastSsnFailureType, "1", ".0.0"},
        {kMibCol_ipsAuthCredAuthMethod, "None", ".1.3.6.1.2.1.141.1.1.1.1"},
        {kMibCol_ipsAuthCredAuthMethod, "One-Way CHAP", ".1.3.6.1.2.1.141.1.1.1.3"},
        {kMibCol_iscsiPortalRoles, "", "@"},
        {kMibCol_iscsiNodeRoles, "", "@"},
        {kMibCol_iscsiInstVersionMin, "1", "1"},
        {kMibCol_iscsiInstVersionMax, "300", "0"},
    };
    for (const Case& k : cases) {
        const MibColumn& c = mib_columns()[k.column];
        // Each case uses the same index {2,1,7} and an otherwise default row context.
        std::uint32_t index[] = {2, 1, 7};
        MibRowContext row;
        row.index = index;
        MibValue v;
        // When mib_convert rejects the text, the fallback decides: either a value or an absent
        // instance, shown as "!".
        if (!mib_convert(c, k.text, row, v)) mib_fallback(c, v);
        EXPECT_EQ(shown(v), k.expected) << c.name << " of \"" << k.text << "\"";
        // Only a present value has anything for the module to check.
        if (v.present) {
            EXPECT_EQ(mibrules::check(rule(c), answer_of(v)), "")
                << c.name << " of \"" << k.text << "\"";
        }
    }
}

// The row facts: RowPointers aim at the identity's name row, failure types
// carry the row's index, counts within their ranges.
TEST_F(Columns, RowFactsMakeRowPointersAndCounts) {
    // Row facts are filled in by hand here, unlike the cases above. The identity 5 shows up in the
    // description "Target5".
    std::uint32_t index[] = {2, 1, 5};
    MibRowContext row;
    row.index = index;
    row.instance = 2;
    row.identity = 5;
    MibValue v;
    ASSERT_TRUE(mib_convert(mib_columns()[kMibCol_iscsiIntrAuthIdentity], "", row, v));
    EXPECT_EQ(shown(v), ".1.3.6.1.2.1.141.1.4.1.1.2.2.5.1");
    ASSERT_TRUE(mib_convert(mib_columns()[kMibCol_iscsiIntrLastFailureType],
                            "LoginAuthenticationFailure", row, v));
    EXPECT_EQ(shown(v), ".1.3.6.1.2.1.142.1.8.2.1.5.2.1");
    ASSERT_TRUE(mib_convert(mib_columns()[kMibCol_ipsAuthIdentDescription], "", row, v));
    EXPECT_EQ(shown(v), "Target5");
    // With no connections there is no ConnectionNumber instance, and a count of 2 is answered as
    // 2.
    row.count = 0;
    EXPECT_FALSE(mib_convert(mib_columns()[kMibCol_iscsiSsnConnectionNumber], "", row, v));
    row.count = 2;
    ASSERT_TRUE(mib_convert(mib_columns()[kMibCol_iscsiSsnConnectionNumber], "", row, v));
    EXPECT_EQ(shown(v), "2");
    // With an empty local address, a valid remote address still comes back as empty text.
    row.local_address = "";
    ASSERT_TRUE(mib_convert(mib_columns()[kMibCol_iscsiCxnRemoteAddr], "10.0.0.9", row, v));
    EXPECT_EQ(shown(v), "") << "no remote address without a local one: the type says unknown";
}

} // namespace
