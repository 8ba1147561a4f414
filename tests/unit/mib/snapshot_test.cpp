// The snapshot over a hierarchy built by the real schema builders, with the
// property values set by the test: which rows exist, their indexes, the
// cells read through the one get routine, and what a build keeps of the one
// before it.
#include "fixture.h"
#include "zota/core/backend.h"
#include "zota/core/unread.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace mibfixture;

class Snapshot : public MibFixture {};

TEST_F(Snapshot, FirstBuildNumbersInEnumerationOrderAndHidesDisabledInstances) {
    EXPECT_EQ(snap->totalLHBAinstcount(), 2u);
    EXPECT_EQ(snap->totaltargetinstcount(), 2u);
    EXPECT_EQ(snap->totalSessionInstantcount(), 3u);
    EXPECT_EQ(snap->totalConnectionInstcount(), 3u);
    EXPECT_EQ(indexes(MibRows::Instance), (Ix{{1}, {2}}));
    EXPECT_EQ(indexes(MibRows::InstancePortal), (Ix{{1, 1, 0}, {2, 1, 0}}));
    EXPECT_EQ(indexes(MibRows::Identity), (Ix{{1, 1}, {2, 2}}));
    EXPECT_EQ(indexes(MibRows::InitiatorAuth), (Ix{{1, 1, 1}, {2, 1, 2}}));
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 1}, {1, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(indexes(MibRows::Connection), (Ix{{1, 1, 1, 1}, {1, 1, 2, 1}, {2, 1, 3, 1}}));
    EXPECT_TRUE(rows(MibRows::ChapCredential).empty());
}

// A build publishes nothing but a new whole: the snapshot a reader holds
// keeps its rows and values, whatever the builds after it find.
TEST_F(Snapshot, AHeldSnapshotNeverChangesUnderItsReader) {
    std::shared_ptr<const MibSnapshot> held = snap;
    const std::string name = std::string(cell(kMibCol_iscsiSsnTargetName, {2, 1, 3}).text());
    locked([] { ASSERT_EQ(delete_node(child(target(1), "Session0")), 0u); });
    update();
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 1}, {1, 1, 2}}));
    EXPECT_EQ(held->totalSessionInstantcount(), 3u);
    MibValue v;
    held->value(kMibCol_iscsiSsnTargetName, 2, v);
    EXPECT_EQ(v.text(), name);
}

TEST_F(Snapshot, SessionEndingUnderOneInstanceLeavesTheOthersIndexes) {
    locked([] { ASSERT_EQ(delete_node(child(target(0), "Session0")), 0u); });
    update();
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
    update();
    EXPECT_EQ(snap->totalSessionInstantcount(), 3u);
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{1, 1, 1}, {1, 1, 4}, {2, 1, 3}}));
}

TEST_F(Snapshot, AHundredSessionsAreAllServedInIndexOrder) {
    locked([] {
        for (int i = 0; i < 48; ++i)
            ASSERT_NE(add_session(target(1), 1), nullptr);
    });
    update();
    locked([] {
        zota_node* second = add_target(lhba(0), "iqn.2001-04.com.example:three");
        ASSERT_NE(second, nullptr);
        for (int i = 0; i < 49; ++i)
            ASSERT_NE(add_session(second, 1), nullptr);
    });
    update();
    auto rows = indexes(MibRows::Session);
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    // Instance 1's new target's sessions come after instance 2's in index,
    // yet before them in the table: rows go out in index order.
    EXPECT_EQ(rows[2], (std::vector<std::uint32_t>{1, 1, 52}));
    EXPECT_EQ(rows.back(), (std::vector<std::uint32_t>{2, 1, 51}));
}

// The library builds its tree anew (the adapters changed): every object that
// is still there keeps its MIB index under its new tag and serial.
TEST_F(Snapshot, ARebuiltTreeKeepsTheIndexesOfWhatIsStillThere) {
    const Ix instances = indexes(MibRows::Instance), identities = indexes(MibRows::Identity),
             sessions = indexes(MibRows::Session), connections = indexes(MibRows::Connection);
    const std::uint64_t old_serial = snap->SessionGroupTag[0].serial;
    zota_request_rebuild();
    update();
    ASSERT_NE(snap->SessionGroupTag[0].serial, old_serial) << "the tree was not built anew";
    EXPECT_EQ(indexes(MibRows::Instance), instances);
    EXPECT_EQ(indexes(MibRows::Identity), identities);
    EXPECT_EQ(indexes(MibRows::Session), sessions);
    EXPECT_EQ(indexes(MibRows::Connection), connections);
}

// A port the library marks as not read (at a rebuild it could not read the
// port again) has no children in the tree: its rows are unknown, not gone.
// They answer their last values under their indexes until a read of the port
// finds them, when they are read again, or not, when they leave.
TEST_F(Snapshot, RowsOfAPortThatCannotBeReadStayUntilAReadFindsThemGone) {
    const Ix instances = indexes(MibRows::Instance), sessions = indexes(MibRows::Session),
             connections = indexes(MibRows::Connection);
    const std::string name = std::string(cell(kMibCol_iscsiSsnTargetName, {1, 1, 2}).text());
    const std::string descr = std::string(cell(kMibCol_iscsiInstDescr, {1}).text());
    auto port = [] { return child(child(get_node(0), "Korvex0"), "iSCSIPhysicalHBA0"); };
    locked([&] {
        ASSERT_EQ(delete_node(child(port(), "LogicalHBA0")), 0u);
        ASSERT_TRUE(zota_mark_unread(port(), "its PCI location could not be read"));
    });
    for (int build = 0; build < 2; ++build) {
        update();
        EXPECT_EQ(indexes(MibRows::Instance), instances) << "build " << build;
        EXPECT_EQ(indexes(MibRows::Session), sessions) << "build " << build;
        EXPECT_EQ(indexes(MibRows::Connection), connections) << "build " << build;
        EXPECT_EQ(cell(kMibCol_iscsiSsnTargetName, {1, 1, 2}).text(), name);
        EXPECT_EQ(cell(kMibCol_iscsiInstDescr, {1}).text(), descr);
    }

    // Read again (the library's tree built anew, the port readable): the
    // same objects, the same indexes, values read from the new nodes.
    zota_request_rebuild();
    locked([] { zota_unread_clear(); });
    update();
    EXPECT_EQ(indexes(MibRows::Instance), instances);
    EXPECT_EQ(indexes(MibRows::Session), sessions);
    EXPECT_EQ(snap->rows_of(MibRows::Session)[0].handle, child(target(0), "Session0")->tag);

    // Unread again, then read and found without its logical HBA: gone.
    locked([&] {
        ASSERT_EQ(delete_node(child(port(), "LogicalHBA0")), 0u);
        ASSERT_TRUE(zota_mark_unread(port(), "its PCI location could not be read"));
    });
    update();
    EXPECT_EQ(indexes(MibRows::Session), sessions);
    locked([] { zota_unread_clear(); });
    update();
    EXPECT_EQ(indexes(MibRows::Instance), (Ix{{2}}));
    EXPECT_EQ(indexes(MibRows::Session), (Ix{{2, 1, 3}}));
    EXPECT_EQ(indexes(MibRows::Connection), (Ix{{2, 1, 3, 1}}));
}

// No room to run out of: every session the library holds has its rows.
TEST_F(Snapshot, TablesGrowWithTheHost) {
    locked([] {
        for (int t = 0; t < 17; ++t) {
            const std::string name = "iqn.2001-04.com.example:many" + std::to_string(t);
            zota_node* target = add_target(lhba(0), name.c_str());
            ASSERT_NE(target, nullptr);
            for (int i = 0; i < 64; ++i)
                ASSERT_NE(add_session(target, 1), nullptr);
        }
    });
    update();
    // 3 sessions of the fixture and 17 * 64 new ones.
    EXPECT_EQ(snap->totalSessionInstantcount(), 1091u);
    EXPECT_EQ(snap->totalConnectionInstcount(), 1091u);
    EXPECT_EQ(rows(MibRows::Session).size(), 1091u);
    EXPECT_EQ(cell(kMibCol_iscsiSsnTargetName, {1, 1, 1091}).text(),
              "iqn.2001-04.com.example:many16");
}

TEST_F(Snapshot, ChapCredentialRowsOnlyForTargetsUsingChap) {
    locked([] {
        set(child(child(target(1), "TargetLoginOptions"), "Authentication"), "AuthenticationMethod",
            "One-Way CHAP");
    });
    update();
    EXPECT_EQ(indexes(MibRows::ChapCredential), (Ix{{2, 2, 1}}));
    EXPECT_EQ(indexes(MibRows::IdentitySub), (Ix{{1, 1, 1}, {2, 2, 1}}));
}

TEST_F(Snapshot, CellsReadThroughTheLibrary) {
    const std::vector<std::uint32_t> inst1 = {1};
    EXPECT_EQ(cell(kMibCol_iscsiInstDescr, inst1).text(),
              "KX3 10Gb iSCSI Initiator /Korvex0/iSCSIPhysicalHBA0/LogicalHBA0");
    EXPECT_EQ(cell(kMibCol_iscsiInstSessionNumber, inst1).number, 2u);
    EXPECT_EQ(cell(kMibCol_iscsiInstVersionMin, inst1).number, 0u);

    const std::vector<std::uint32_t> ssn3 = {2, 1, 3};
    EXPECT_EQ(cell(kMibCol_iscsiSsnTargetName, ssn3).text(), "iqn.2001-04.com.example:two");
    EXPECT_EQ(cell(kMibCol_iscsiSsnConnectionNumber, ssn3).number, 1u);
    MibValue pointer = cell(kMibCol_iscsiSsnAuthIdentity, ssn3);
    EXPECT_EQ(answer_of(pointer).oid,
              (std::vector<std::uint32_t>{1, 3, 6, 1, 2, 1, 141, 1, 4, 1, 1, 2, 2, 2, 1}));
    // The statistics handler fails: a gone session's counters have no value.
    // The statistics handler fails and was never read: the session's
    // statistics row is there (it augments the session row) and counts 0.
    EXPECT_EQ(cell(kMibCol_iscsiSsnCmdPDUs, ssn3).number, 0u);
    // A target without a portal 0: the rows stay, the address is empty.
    const std::vector<std::uint32_t> ident2 = {2, 2, 1};
    EXPECT_EQ(cell(kMibCol_ipsAuthIdentAddrStart, ident2).len, 0u);
    EXPECT_EQ(cell(kMibCol_ipsAuthIdentAddrType, ident2).number, 0u);
    locked([] {
        zota_node* portal = initialize_TargetPortal(target(1), nullptr, nullptr, nullptr);
        ASSERT_NE(portal, nullptr);
        set(portal, "TargetIPAddress", "10.1.2.3");
    });
    update();
    EXPECT_EQ(cell(kMibCol_ipsAuthIdentAddrStart, ident2).text(), "\x0a\x01\x02\x03");
}

std::uint32_t fake_uptime = 0;
std::uint32_t uptime_now() {
    return fake_uptime;
}
bool statistics_down = false;
std::uint32_t instance_statistics(zota_node* property, char* buffer, std::uint32_t operation) {
    if (operation == ZOTA_PROP_GET && statistics_down) return 1;
    return handle_internal_property(property, buffer, operation);
}

// Counters across resets and outages: a counter never answers lower than it
// did without its discontinuity time moving to the uptime of that build.
class Discontinuities : public MibFixture {
  protected:
    void more_handlers() override {
        zota_register_property_handler("handle_intrInstStat_properties", instance_statistics);
    }
    void SetUp() override {
        statistics_down = false;
        fake_uptime = 0;
        builder.set_uptime_source(uptime_now);
        MibFixture::SetUp();
    }
    void counter(const char* value) {
        locked([&] { set(child(lhba(0), "iSCSIStatistics"), "SessionDigestErrors", value); });
    }
    // The instance's digest error count and discontinuity time after a build at that uptime.
    std::pair<std::string, std::string> build_at(std::uint32_t uptime) {
        fake_uptime = uptime;
        update();
        return {std::to_string(cell(kMibCol_iscsiInstSsnDigestErrors, {1}).number),
                std::to_string(cell(kMibCol_iscsiInstDiscontinuityTime, {1}).number)};
    }
    using Seen = std::pair<std::string, std::string>;
};

TEST_F(Discontinuities, ResetAndLongOutageMoveTheTimeShortOutageDoesNot) {
    EXPECT_EQ(cell(kMibCol_iscsiNodeDiscontinuityTime, {1, 1}).number, 0u);
    EXPECT_EQ(cell(kMibCol_iscsiSsnDiscontinuityTime, {2, 1, 3}).number, 0u);
    counter("5");
    EXPECT_EQ(build_at(100), (Seen{"5", "0"})) << "counting up is no discontinuity";
    counter("2");
    EXPECT_EQ(build_at(200), (Seen{"2", "200"})) << "the adapter started over";

    builder.set_outage_limit(std::chrono::seconds(3600));
    statistics_down = true;
    EXPECT_EQ(build_at(300), (Seen{"2", "200"})) << "unread: the last good value";
    counter("3");
    statistics_down = false;
    EXPECT_EQ(build_at(400), (Seen{"3", "200"})) << "an outage within the limit";

    builder.set_outage_limit(std::chrono::seconds(0));
    statistics_down = true;
    EXPECT_EQ(build_at(500), (Seen{"3", "200"}));
    statistics_down = false;
    EXPECT_EQ(build_at(600), (Seen{"3", "600"})) << "an outage past the limit";
}

// A session that appears after the first snapshot counts from then.
TEST_F(Discontinuities, ALateRowCountsFromWhenItAppeared) {
    locked([] { ASSERT_NE(add_session(target(1), 1), nullptr); });
    fake_uptime = 700;
    update();
    EXPECT_EQ(cell(kMibCol_iscsiSsnDiscontinuityTime, {2, 1, 4}).number, 700u);
    EXPECT_EQ(cell(kMibCol_iscsiSsnDiscontinuityTime, {2, 1, 3}).number, 0u);
}

} // namespace

namespace {

using namespace mibfixture;

class Coherence : public MibFixture {
  protected:
    std::uint32_t session = 0;
    void SetUp() override {
        MibFixture::SetUp();
        session = rows(MibRows::Session)[0].handle;
        session_fetches = 0; // the build read them; the test counts its own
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
