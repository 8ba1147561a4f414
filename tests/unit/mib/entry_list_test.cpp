// The agent's entry list built from the snapshot by the generated column
// builders, and requests through the find-variable callback.
#include "agent/dispatch.h"
#include "agent/mib_columns.h"
#include "fixture.h"

#include <algorithm>

namespace {

using namespace mibfixture;

class EntryList : public MibFixture {
  protected:
    void SetUp() override {
        MibFixture::SetUp();
        SetMibModules(&RavadeMibModules());
        ZOTA_DRV_HANDLE = 0;
    }
    void TearDown() override {
        releaseAllMIBEntries();
        SetMibModules(nullptr);
        ZOTA_DRV_HANDLE = 0;
        MibFixture::TearDown();
    }
    static std::size_t expected_entries() {
        std::size_t n = 0;
        for (const MibColumn& c : mib_columns())
            if (c.conv != MibConv::NoRows) n += mib_rows(c.rows).size();
        return n;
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

TEST_F(EntryList, EveryCellOnceInStrictOidOrder) {
    ASSERT_EQ(init_mib_modules(), 0u);
    EXPECT_EQ(MibEntryCount(), expected_entries());
    std::size_t walked = 0;
    for (MibEntry* e = pFirstMib; e; e = e->next, ++walked) {
        if (e->prev) {
            std::vector<oid> prev(e->prev->oid, e->prev->oid + e->prev->oid_len);
            EXPECT_GT(CompareEntryOid(*e, prev.data(), prev.size()), 0);
        }
        EXPECT_EQ(e->oid_len, static_cast<std::int32_t>(12 + e->index_len));
    }
    EXPECT_EQ(walked, MibEntryCount());
    EXPECT_EQ(pFirstMib->oid[6], 141u) << "the list starts with the IPS-AUTH-MIB";
}

TEST_F(EntryList, CellsWithoutValueAreSkippedByGetNextAndAbsentForGet) {
    auto name = column(kMibCol_iscsiSsnCmdPDUs, {1, 1, 1});
    EXPECT_EQ(request(name, 1), nullptr);
    name = column(kMibCol_iscsiSsnCmdPDUs);
    std::uint8_t type = 0;
    ASSERT_NE(request(name, 0, &type), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiCxnCid, {1, 1, 1, 1}));
    EXPECT_EQ(type, ASN_GAUGE);
}

TEST_F(EntryList, GetNextFromAColumnWithoutRowsMovesOn) {
    auto name = column(kMibCol_iscsiInstDiscontinuityTime);
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiInstSsnDigestErrors, {1}));
    name = {1, 3, 6, 1, 2, 1, 141, 1, 8};
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiInstDescr, {1})) << "nothing under 141.1.8 and 141.1.9";
}

TEST_F(EntryList, ASessionEndingRebuildsBeforeTheNextAnswer) {
    auto name = column(kMibCol_iscsiSsnTargetName, {1, 1, 1});
    ASSERT_NE(request(name, 1), nullptr);
    locked([] { ASSERT_EQ(delete_node(child(target(0), "Session0")), 0u); });
    name = column(kMibCol_iscsiSsnTargetName, {1, 1, 1});
    EXPECT_EQ(request(name, 1), nullptr);
    name = column(kMibCol_iscsiSsnTargetName);
    ASSERT_NE(request(name, 0), nullptr);
    EXPECT_EQ(name, column(kMibCol_iscsiSsnTargetName, {1, 1, 2}));
    EXPECT_EQ(MibEntryCount(), expected_entries());
    EXPECT_EQ(UpdateMIBS(), 0) << "nothing changed since";
}

} // namespace
