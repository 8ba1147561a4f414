/*
 * Tests the agent's dispatch callback var_libraryAccess and the value converter ConvertEntryValue
 * against a small snapshot that each test's SetUp publishes. A Request holds an OID buffer. It
 * calls the callback in GET mode (exact) or GET-NEXT mode, then the test inspects the returned
 * pointer, its length and type, and the name written back. SetUp points ZOTA_HOST_ROOT at a fresh
 * temporary directory, so the debug trace log is written there. TearDown flushes the trace and
 * resets the snapshot worker before deleting that directory, so nothing carries into the next
 * test.
 */
#include "agent/debug_trace.h"
#include "agent/dispatch.h"
#include "agent/mib_columns.h"
#include "agent/snapshot_worker.h"
#include "common/settings.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A snapshot of three columns: iscsiInstDescr (string) of instances 1 and 2,
// iscsiNodeTransportType (zeroDotZero) of node (1, 1), and the Counter64
// iscsiSsnTxDataOctets of session (1, 1, 1) at 2^32.
constexpr const std::uint32_t (&kDescr)[12] = iscsiInstDescrOID;
constexpr const std::uint32_t (&kTransport)[12] = iscsiNodeTransportTypeOID;
constexpr const std::uint32_t (&kCounter)[12] = iscsiSsnTxDataOctetsOID;

// The index is copied into the row's fixed array, and rows of one kind are appended in call order.
void add_row(MibSnapshot& s, MibRows kind, std::initializer_list<std::uint32_t> index) {
    MibRow r;
    r.index_len = static_cast<std::uint32_t>(index.size());
    std::copy(index.begin(), index.end(), r.index);
    s.rows[static_cast<std::size_t>(kind)].push_back(r);
}

// Each column's cells are sized to the rows it is served for before put fills them; put's row is
// the position within that column's rows. 2^32 is chosen so the Counter64 test sees a high word of
// 1 and a low word of 0.
std::shared_ptr<const MibSnapshot> three_columns() {
    auto s = std::make_shared<MibSnapshot>();
    add_row(*s, MibRows::Instance, {1});
    add_row(*s, MibRows::Instance, {2});
    add_row(*s, MibRows::InstanceNode, {1, 1});
    add_row(*s, MibRows::SessionStats, {1, 1, 1});
    MibValue v;
    s->cells[kMibCol_iscsiInstDescr].resize(2);
    for (std::size_t row = 0; row < 2; ++row) {
        v.set_text("instance " + std::to_string(row + 1));
        s->put(kMibCol_iscsiInstDescr, row, v, true);
    }
    s->cells[kMibCol_iscsiNodeTransportType].resize(1);
    const std::uint32_t zero[] = {0, 0};
    v.set_oid(zero);
    s->put(kMibCol_iscsiNodeTransportType, 0, v, true);
    s->cells[kMibCol_iscsiSsnTxDataOctets].resize(1);
    v.set_number(1ULL << 32);
    s->put(kMibCol_iscsiSsnTxDataOctets, 0, v, true);
    return s;
}

// write starts as a non-null dummy so a test can see the callback clear it; the dummy is never
// called.
struct Request {
    oid name[MAX_OID_LEN + 8]{};
    size_t len = 0;
    struct variable vp {};
    size_t var_len = 0;
    WriteMethod* write = reinterpret_cast<WriteMethod*>(1);

    explicit Request(std::vector<oid> ids) {
        len = ids.size();
        std::copy(ids.begin(), ids.end(), name);
    }
    // exact 1 is a GET and 0 a GET-NEXT. len is read and written, so answered() returns the name
    // the callback left.
    u_char* run(int exact) { return var_libraryAccess(&vp, name, &len, exact, &var_len, &write); }
    std::vector<oid> answered() const { return {name, name + len}; }
};

// The 12 sub-identifiers of a column followed by an instance index, e.g. col(kDescr, {2}) for
// instance 2.
std::vector<oid> col(const std::uint32_t (&column)[12], std::initializer_list<oid> rest = {}) {
    std::vector<oid> v(column, column + 12);
    v.insert(v.end(), rest);
    return v;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class Dispatch : public ::testing::Test {
  protected:
    fs::path root;
    // The host root is set before reload_settings, so the settings and the trace log see this
    // test's directory.
    void SetUp() override {
        char tmpl[] = "/tmp/ravade-dispatch-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_directories(root / "tmp");
        ::setenv("ZOTA_HOST_ROOT", root.c_str(), 1);
        zota::reload_settings();
        ZOTA_DRV_HANDLE = 0;
        PublishSnapshot(three_columns());
    }
    void TearDown() override {
        flush_debug_trace(); // into this test's root, not the next one's
        ResetSnapshotWorker();
        ZOTA_DRV_HANDLE = 0;
        ::unsetenv("ZOTA_HOST_ROOT");
        zota::reload_settings();
        fs::remove_all(root);
    }
};

// The last sub-identifier picks the row. A null write method marks the object as read-only.
TEST_F(Dispatch, GetAnswersExactRowsOnlyAndOffersNoWriteMethod) {
    Request get(col(kDescr, {2}));
    u_char* v = get.run(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(get.write, nullptr);
    EXPECT_EQ(get.vp.type, ASN_OCTET_STR);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v), get.var_len), "instance 2");

    Request column_only(col(kDescr)); // the column itself has no value
    EXPECT_EQ(column_only.run(1), nullptr);
    Request missing_row(col(kDescr, {3}));
    EXPECT_EQ(missing_row.run(1), nullptr);
}

TEST_F(Dispatch, GetNextAnswersTheLexicographicSuccessor) {
    struct Case {
        std::vector<oid> from;
        std::vector<oid> want; // empty: nothing further in these subtrees
    };
    // Requests before a column, or at a column itself, go to its first row. The absent index (1,
    // 5) moves on to row 2. The last row of a column moves to the next served column. Past the
    // last cell, or outside 141 and 142, nothing answers. The subtree 141 start lands in 142
    // because this snapshot serves nothing under 141.
    const Case cases[] = {
        {{1, 3, 6, 1, 2, 1, 141}, col(kDescr, {1})},
        {{1, 3, 6, 1, 2, 1, 142}, col(kDescr, {1})},
        {col(kDescr), col(kDescr, {1})},
        {col(kDescr, {1}), col(kDescr, {2})},
        {col(kDescr, {1, 5}), col(kDescr, {2})},
        {col(kDescr, {2}), col(kTransport, {1, 1})},
        {col(kTransport, {1, 1}), col(kCounter, {1, 1, 1})},
        {col(kCounter, {1, 1, 1}), {}},
        {{1, 3, 6, 1, 2, 1, 143}, {}},
    };
    for (const auto& c : cases) {
        Request next(c.from);
        u_char* v = next.run(0);
        if (c.want.empty()) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(next.answered(), c.want);
        }
    }
}

// 2^32 splits into high 1 and low 0.
TEST_F(Dispatch, Counter64IsSplitIntoHighAndLowWords) {
    Request get(col(kCounter, {1, 1, 1}));
    auto* c = reinterpret_cast<struct counter64*>(get.run(1));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(get.vp.type, ASN_COUNTER64);
    EXPECT_EQ(c->high, 1u);
    EXPECT_EQ(c->low, 0u);
    EXPECT_EQ(get.var_len, sizeof(struct counter64));
}

// The stored value 0.0 is answered as a single 0, with var_len of one oid.
TEST_F(Dispatch, ZeroDotZeroGoesOutAsOneZeroSubidentifier) {
    Request get(col(kTransport, {1, 1}));
    auto* ids = reinterpret_cast<oid*>(get.run(1));
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(get.vp.type, ASN_OBJECT_ID);
    EXPECT_EQ(get.var_len, sizeof(oid));
    EXPECT_EQ(ids[0], 0u);
}

// 32-bit ids are widened to oid, so 0xFFFFFFFF survives. The number holds -42 wrapped to 64 bits,
// and a 4-byte ASN_INTEGER reads it back as int -42.
TEST(ValueConversion, OidsAreWidenedAndNumbersReadAsSigned32) {
    MibEntry e{};
    e.type = ASN_OBJECT_ID;
    std::uint32_t ids[3] = {1, 3, 0xFFFFFFFFu};
    std::memcpy(e.value, ids, sizeof ids);
    e.value_len = 3;
    size_t len = 0;
    auto* out = reinterpret_cast<oid*>(ConvertEntryValue(e, &len));
    EXPECT_EQ(len, 3 * sizeof(oid));
    EXPECT_EQ(out[2], 0xFFFFFFFFu);

    e = MibEntry{};
    e.type = ASN_INTEGER;
    e.number = static_cast<std::uint64_t>(-42);
    e.value_len = 4;
    EXPECT_EQ(*reinterpret_cast<int*>(ConvertEntryValue(e, &len)), -42);
    EXPECT_EQ(len, 4u);
}

// 129 sub-identifiers go past what the callback accepts: nothing is answered, var_len stays 0, and
// the length is logged.
TEST_F(Dispatch, OverlongRequestAnswersNothingAndLogsItsLength) {
    std::vector<oid> ids(129, 1);
    Request get(ids);
    EXPECT_EQ(get.run(1), nullptr);
    EXPECT_EQ(get.var_len, 0u);
    EXPECT_NE(slurp(root / "tmp/reredi.log").find("name too long: 129"), std::string::npos);
}

// Each answer traces two lines, both the answered OID; for the GET-NEXT from row 1 that OID is row
// 2.
TEST_F(Dispatch, EachAnswerIsTracedAsOneLine) {
    Request get(col(kDescr, {1}));
    ASSERT_NE(get.run(1), nullptr);
    Request next(col(kDescr, {1}));
    ASSERT_NE(next.run(0), nullptr);
    EXPECT_EQ(slurp(root / "tmp/reredi.log"), ""); // held: a walk costs no write a varbind
    flush_debug_trace();
    EXPECT_EQ(slurp(root / "tmp/reredi.log"),
              ".1.3.6.1.2.1.142.1.1.1.1.2.1\nname=.1.3.6.1.2.1.142.1.1.1.1.2.1\n"
              ".1.3.6.1.2.1.142.1.1.1.1.2.2\nname=.1.3.6.1.2.1.142.1.1.1.1.2.2\n");
}

// After the reset, a GET of a served cell and a GET-NEXT from the start of 141 both answer
// nothing.
TEST_F(Dispatch, WithoutASnapshotBothSubtreesAreEmpty) {
    ResetSnapshotWorker();
    Request get(col(kDescr, {1}));
    EXPECT_EQ(get.run(1), nullptr);
    Request next({1, 3, 6, 1, 2, 1, 141});
    EXPECT_EQ(next.run(0), nullptr);
}

} // namespace
