// The snapshot over a hierarchy built by the real schema builders, with the
// property values set by the test: which rows exist, their indexes, when the
// list must be rebuilt, and cells read through the one get routine.
#include "fixture.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace mibfixture;

class Snapshot : public MibFixture {};

TEST_F(Snapshot, FirstBuildNumbersInEnumerationOrderAndHidesDisabledInstances) {
    EXPECT_EQ(totalLHBAinstcount, 2u);
    EXPECT_EQ(totaltargetinstcount, 2u);
    EXPECT_EQ(totalSessionInstantcount, 3u);
    EXPECT_EQ(totalConnectionInstcount, 3u);
    EXPECT_EQ(indexes(MibRows::Instance), (Ix{{1}, {2}}));
    EXPECT_EQ(indexes(MibRows::InstancePortal), (Ix{{1, 1, 0}, {2, 1, 0}}));
    EXPECT_EQ(indexes(MibRows::Identity), (Ix{{1, 1}, {2, 2}}));
    EXPECT_EQ(indexes(MibRows::InitiatorAuth), (Ix{{1, 1, 1}, {2, 1, 2}}));
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 1}, {1, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(indexes(MibRows::Connection), (Ix{{1, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 3, 1}}));
    EXPECT_TRUE(mib_rows(MibRows::ChapCredential).empty());
}

TEST_F(Snapshot, NothingChangedMeansNoWalkAndNoRebuild) {
    int reads = enabled_reads;
    EXPECT_FALSE(mib_snapshot_update(false));
    EXPECT_FALSE(mib_snapshot_update(false));
    EXPECT_EQ(enabled_reads, reads) << "an unchanged tree is not walked again";
    EXPECT_FALSE(mib_snapshot_update(true)) << "a forced walk of an unchanged tree changes nothing";
    EXPECT_GT(enabled_reads, reads);
}

TEST_F(Snapshot, SessionEndingUnderOneInstanceLeavesTheOthersIndexes) {
    locked([] { ASSERT_EQ(delete_node(child(target(0), "Session0")), 0u); });
    EXPECT_TRUE(mib_snapshot_update(false));
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(indexes(MibRows::Connection), (Ix{{1, 1, 2, 1}, {2, 1, 3, 1}}));
}

// Same counts, same tag, another session: a new row with a new index.
TEST_F(Snapshot, ASessionReusingAnEndedSessionsTagIsANewRow) {
    std::uint32_t old_tag = 0, new_tag = 0;
    locked([&] {
        zota_node* s = child(target(0), "Session1");
        old_tag = s->tag;
        ASSERT_EQ(delete_node(s), 0u);
        zota_node* fresh = add_session(target(0), 1);
        ASSERT_NE(fresh, nullptr);
        new_tag = fresh->tag;
    });
    ASSERT_EQ(new_tag, old_tag) << "the test needs the tag to be reused";
    EXPECT_EQ(totalSessionInstantcount, 3u);
    EXPECT_TRUE(mib_snapshot_update(false));
    EXPECT_EQ(totalSessionInstantcount, 3u);
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 1}, {1, 1, 4}, {2, 1, 3}}));
}

TEST_F(Snapshot, AHundredSessionsAreAllServedInIndexOrder) {
    locked([] {
        for (int i = 0; i < 48; ++i)
            ASSERT_NE(add_session(target(1), 1), nullptr);
    });
    EXPECT_TRUE(mib_snapshot_update(false));
    locked([] {
        zota_node* second = add_target(lhba(0), "iqn.2001-04.com.example:three");
        ASSERT_NE(second, nullptr);
        for (int i = 0; i < 49; ++i)
            ASSERT_NE(add_session(second, 1), nullptr);
    });
    EXPECT_TRUE(mib_snapshot_update(false));
    auto rows = indexes(MibRows::Session);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    // Instance 1's new target's sessions come after instance 2's in index,
    // yet before them in the table: rows go out in index order.
    EXPECT_EQ(rows[2], (std::vector<std::uint32_t>{1, 1, 52}));
    EXPECT_EQ(rows.back(), (std::vector<std::uint32_t>{2, 1, 51}));
}

// The tables hold 1024 instances each: those past it get no rows, and the
// snapshot says how many were left out (the agent reports it).
TEST_F(Snapshot, InstancesPastTheTablesRoomAreCountedAsLeftOut) {
    EXPECT_FALSE(mib_snapshot_dropped().any());
    locked([] {
        for (int t = 0; t < 17; ++t) {
            const std::string name = "iqn.2001-04.com.example:many" + std::to_string(t);
            zota_node* target = add_target(lhba(0), name.c_str());
            ASSERT_NE(target, nullptr);
            for (int i = 0; i < 64; ++i)
                ASSERT_NE(add_session(target, 1), nullptr);
        }
    });
    EXPECT_TRUE(mib_snapshot_update(false));
    // 3 sessions of the fixture and 17 * 64 new ones: 1091, 67 past the room.
    EXPECT_EQ(totalSessionInstantcount, 1024u);
    EXPECT_EQ(totalConnectionInstcount, 1024u);
    EXPECT_EQ(mib_rows(MibRows::Session).size(), 1024u);
    const MibDropped d = mib_snapshot_dropped();
    EXPECT_EQ(d.sessions, 67u);
    EXPECT_EQ(d.connections, 67u);
    EXPECT_EQ(d.targets, 0u);
    EXPECT_EQ(d.lhba, 0u);
}

TEST_F(Snapshot, ChapCredentialRowsOnlyForTargetsUsingChap) {
    locked([] {
        set(child(child(target(1), "TargetLoginOptions"), "Authentication"), "AuthenticationMethod",
            "One-Way CHAP");
    });
    EXPECT_TRUE(mib_snapshot_update(true));
    EXPECT_EQ(indexes(MibRows::ChapCredential), (Ix{{2, 2, 1}}));
    EXPECT_EQ(indexes(MibRows::IdentitySub), (Ix{{1, 1, 1}, {2, 2, 1}}));
}

TEST_F(Snapshot, CellsReadThroughTheLibrary) {
    const MibRow& inst1 = mib_rows(MibRows::Instance)[0];
    EXPECT_EQ(cell(kMibCol_iscsiInstDescr, inst1).text(),
              "KX3 10Gb iSCSI Initiator /Korvex0/iSCSIPhysicalHBA0/LogicalHBA0");
    EXPECT_EQ(cell(kMibCol_iscsiInstSessionNumber, inst1).text(), std::string_view("2\0\0\0", 4));
    EXPECT_EQ(std::string(cell(kMibCol_iscsiInstVersionMin, inst1).bytes.data()), "0");

    const MibRow& ssn3 = mib_rows(MibRows::Session)[2];
    EXPECT_EQ(cell(kMibCol_iscsiSsnTargetName, ssn3).text(), "iqn.2001-04.com.example:two");
    EXPECT_EQ(std::string(cell(kMibCol_iscsiSsnConnectionNumber, ssn3).bytes.data()), "1");
    MibValue pointer = cell(kMibCol_iscsiSsnAuthIdentity, ssn3);
    EXPECT_EQ(answer_of(pointer).oid,
              (std::vector<std::uint32_t>{1, 3, 6, 1, 2, 1, 141, 1, 4, 1, 1, 2, 2, 2, 1}));
    // The statistics handler fails: a gone session's counters have no value.
    const MibRow& stats3 = mib_rows(MibRows::SessionStats)[2];
    EXPECT_FALSE(cell(kMibCol_iscsiSsnCmdPDUs, stats3).present);
    // A target without a portal 0: the rows stay, the address is empty.
    const MibRow& ident2 = mib_rows(MibRows::IdentitySub)[1];
    EXPECT_EQ(cell(kMibCol_ipsAuthIdentAddrStart, ident2).len, 0u);
    EXPECT_EQ(std::string(cell(kMibCol_ipsAuthIdentAddrType, ident2).bytes.data()), "0");
    locked([] {
        zota_node* portal = initialize_TargetPortal(target(1), nullptr, nullptr, nullptr);
        ASSERT_NE(portal, nullptr);
        set(portal, "TargetIPAddress", "10.1.2.3");
    });
    EXPECT_EQ(cell(kMibCol_ipsAuthIdentAddrStart, ident2).text(), "\x0a\x01\x02\x03");
}

} // namespace

namespace {

using namespace mibfixture;

class Coherence : public MibFixture {
  protected:
    std::uint32_t session = 0;
    void SetUp() override {
        MibFixture::SetUp();
        session = mib_rows(MibRows::Session)[0].handle;
    }
    std::string read(const char* property) {
        std::uint32_t tag = 0;
        char value[ZOTA_VALUE_BYTES] = {};
        EXPECT_EQ(ZOTA_get_node_tag(session, property, &tag, ZOTA_KIND_PROPERTY), 0u);
        EXPECT_EQ(ZOTA_get_property_val(session, tag, value, sizeof value), 0u);
        return value;
    }
};

// Within the window one fetch serves the group's properties of that handler;
// a change asked for by a client, or the window running out, fetches anew.
TEST_F(Coherence, OneFetchServesTheGroupWithinTheWindow) {
    read("SessionTSIH");
    read("SessionTSIH");
    EXPECT_EQ(session_fetches, 2) << "no window: every read asks the firmware";

    ZOTA_set_read_coherence(60000);
    EXPECT_EQ(read("SessionTSIH"), "43");
    EXPECT_EQ(read("SessionStatus"), "Open");
    EXPECT_EQ(read("SessionTSIH"), "43");
    EXPECT_EQ(session_fetches, 3);

    std::uint32_t boot = 0;
    ASSERT_EQ(ZOTA_get_node_tag(session, "iSCSIBoot", &boot, ZOTA_KIND_PROPERTY), 0u);
    ASSERT_EQ(ZOTA_set_property_val(session, boot, "False", 6), 0u);
    EXPECT_EQ(read("SessionTSIH"), "44") << "a write ends the window";
    EXPECT_EQ(session_fetches, 4);

    ZOTA_set_read_coherence(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read("SessionTSIH");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read("SessionTSIH");
    EXPECT_EQ(session_fetches, 6) << "the window ran out";
}

} // namespace
