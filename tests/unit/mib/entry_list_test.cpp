// Requests through the find-variable callback, answered from the snapshot the
// worker's build published over a hierarchy the test builds.
#include "agent/dispatch.h"
#include "agent/mib_columns.h"
#include "agent/mib_find.h"
#include "agent/snapshot_worker.h"
#include "fixture.h"

#include <algorithm>

namespace {

using namespace mibfixture;

class EntryList : public MibFixture {
  protected:
    void SetUp() override {
        MibFixture::SetUp();
        ResetSnapshotWorker();
        ASSERT_EQ(UpdateMIBS(), 1);
    }
    void TearDown() override {
        ResetSnapshotWorker();
        MibFixture::TearDown();
    }
    // One request as the agent library makes it; the answered OID in name.
    static u_char* request(std::vector<oid>& name, int exact, std::uint8_t* type = nullptr) {
        struct variable vp {};
        size_t length = name.size(), var_len = 0;
        name.resize(kMaxRequestOid);
        WriteMethod* write = reinterpret_cast<WriteMethod*>(1);
        u_char* value = var_libraryAccess(&vp, name.data(), &length, exact, &var_len, &write);
        name.resize(value ? length : 0);
        EXPECT_EQ(write, nullptr) << "a write method offered";
        if (type) *type = vp.type;
        return value;
    }
    static std::vector<oid> column(MibColumnId id, std::initializer_list<oid> index = {}) {
        std::vector<oid> o(std::begin(mib_columns()[id].oid), std::end(mib_columns()[id].oid));
        o.insert(o.end(), index);
        return o;
    }
};

// GETNEXT from the start visits every cell that has a value once, in strictly
// increasing OID order, and each answers a GET of itself.
TEST_F(EntryList, EveryCellOnceInStrictOidOrder) {
    std::shared_ptr<const MibSnapshot> served = ServedSnapshot();
    ASSERT_NE(served, nullptr);
    std::vector<oid> name = {1, 3, 6, 1, 2, 1, 141};
    std::vector<oid> last;
    std::size_t walked = 0;
    while (request(name, 0) != nullptr) {
        if (name[6] != 141 && name[6] != 142) break;
        EXPECT_TRUE(
            std::lexicographical_compare(last.begin(), last.end(), name.begin(), name.end()));
        std::vector<oid> again = name;
        EXPECT_NE(request(again, 1), nullptr);
        last = name;
        ++walked;
    }
    EXPECT_EQ(walked, MibEntryCount(*served));
    EXPECT_GT(walked, 100u);
}

TEST_F(EntryList, CellsWithoutValueAreSkippedByGetNextAndAbsentForGet) {
    // Connection ID 0 is outside what iscsiCxnCid may carry.
    locked([] {
        zota_node* session = child(target(0), "Session0");
        set(child(session, "Connection0"), "iSCSIConnectionID", "0");
    });
    ASSERT_EQ(UpdateMIBS(), 1);
    auto name = column(kMibCol_iscsiCxnCid, {1, 1, 1, 1});
    EXPECT_EQ(request(name, 1), nullptr);
    name = column(kMibCol_iscsiCxnCid);
    std::uint8_t type = 0;
    ASSERT_NE(request(name, 0, &type), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiCxnCid, {1, 1, 2, 1}));
    EXPECT_EQ(type, ASN_GAUGE);
}

TEST_F(EntryList, GetNextFromAColumnWithoutRowsMovesOn) {
    auto name = column(kMibCol_iscsiTgtLoginFailures);
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiIntrLoginFailures, {1, 1})) << "no target-side rows";
    name = {1, 3, 6, 1, 2, 1, 141, 1, 8};
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiInstDescr, {1})) << "nothing under 141.1.8 and 141.1.9";
}

// A session that ends is answered from the snapshot until the next build;
// after it, its row is gone and GETNEXT passes to the next session.
TEST_F(EntryList, ASessionEndingShowsWithTheNextBuild) {
    auto name = column(kMibCol_iscsiSsnTargetName, {1, 1, 1});
    ASSERT_NE(request(name, 1), nullptr);
    locked([] { ASSERT_EQ(delete_node(child(target(0), "Session0")), 0u); });
    name = column(kMibCol_iscsiSsnTargetName, {1, 1, 1});
    EXPECT_NE(request(name, 1), nullptr) << "no library call on the request path";
    ASSERT_EQ(UpdateMIBS(), 1);
    name = column(kMibCol_iscsiSsnTargetName, {1, 1, 1});
    EXPECT_EQ(request(name, 1), nullptr);
    name = column(kMibCol_iscsiSsnTargetName);
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiSsnTargetName, {1, 1, 2}));
}

// Before the first build the subtrees are empty: GET and GETNEXT find nothing.
TEST_F(EntryList, NothingIsServedBeforeTheFirstBuild) {
    ResetSnapshotWorker();
    auto name = column(kMibCol_iscsiInstDescr, {1});
    EXPECT_EQ(request(name, 1), nullptr);
    name = {1, 3, 6, 1, 2, 1, 141};
    EXPECT_EQ(request(name, 0), nullptr);
}

} // namespace
