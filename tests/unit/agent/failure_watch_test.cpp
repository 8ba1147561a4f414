// The failure watcher over a hierarchy built by the real schema builders, with
// the counters set by the test and the notifications caught instead of sent:
// which changes make a notification, its objects and values, and when a
// change waits for a later poll.
#include "agent/failure_watch.h"
#include "host_root.h"
#include "mib/snapshot_builder.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"
#include "zota/core/property.h"
#include "zota/core/zota.h"
#include "zota/schema/builders.h"
#include "zota/schema/catalogue.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One notification the trap sender was handed, with its OID and varbinds copied into vectors so
// they can be compared later.
struct Caught {
    std::vector<std::uint32_t> notification;
    std::vector<TrapVarBind> varbinds;
};

// Every notification catch_trap accepted. SetUp clears it, and so does each case that counts
// notifications on its own.
std::vector<Caught> caught;
// The statistics properties behind the watched counters.
constexpr const char* kCounterProperties[] = {
    "SessionDigestErrors", "SessionConnectionTimeout", "SessionFormatErrors", "SessionFailureCount",
    "LoginAuthFails",      "LoginNegoFails",           "LoginFailures"};
// builder and snap are the snapshot state that watch() advances; each build is given the previous
// snapshot.
MibSnapshotBuilder* builder = nullptr;
std::shared_ptr<const MibSnapshot> snap;
// False makes catch_trap refuse notifications, as a master that cannot be reached would.
bool master_up = true;
// Read by build_instances when REREDIInitialize builds the hierarchy; TearDown restores it to 2.
int instances_to_build = 2;
std::string failing_property; // a detail whose read fails, "" for none

// Returning false reports the send as failed. The test with the master down expects that change to
// be sent by the next poll instead.
bool catch_trap(const TrapDescriptor& d) {
    if (!master_up) return false;
    caught.push_back(
        {{d.notification.begin(), d.notification.end()}, {d.varbinds.begin(), d.varbinds.end()}});
    return true;
}

// Only a GET of the named property fails, with status 1. Sets and every other property go to the
// internal handler, so set() keeps working while a read fails.
std::uint32_t statistics(zota_node* property, char* buffer, std::uint32_t operation) {
    if (operation == ZOTA_PROP_GET && failing_property == property->name) return 1;
    return handle_internal_property(property, buffer, operation);
}

zota_node* child(zota_node* parent, const char* name) {
    return internal_get_node(parent, name, NODE_GROUP);
}

// Logical HBAs spread over Korvex adapters of eight iSCSI ports each.
std::uint32_t build_instances() {
    // Starts a new Korvex every 8 instances, so instance 9 (i = 8) is the first port of the second
    // Korvex; stats() finds it again by instance/8 and instance%8. Each LogicalHBA is enabled and
    // its watched counters start at "0". Returns 0 on success, else the 1-based number of the
    // instance that failed.
    zota_node* korvex = nullptr;
    for (int i = 0; i < instances_to_build; ++i) {
        if (i % 8 == 0) korvex = initialize_Korvex(get_node(0), nullptr, nullptr, nullptr);
        zota_node* phba =
            korvex ? initialize_iSCSIPhysicalHBA(korvex, nullptr, nullptr, nullptr) : nullptr;
        zota_node* lhba = phba ? initialize_LogicalHBA(phba, nullptr, nullptr, nullptr) : nullptr;
        if (lhba == nullptr || internal_set_property(lhba, "Enabled", "True") != 0)
            return static_cast<std::uint32_t>(i + 1);
        zota_node* stats = child(lhba, "iSCSIStatistics");
        for (const char* counter : kCounterProperties)
            internal_set_property(stats, counter, "0");
    }
    return 0;
}

// Leading-dot text, e.g. {1, 3} gives ".1.3".
std::string oid_text(const std::uint32_t* ids, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += "." + std::to_string(ids[i]);
    return s;
}

std::string value_text(const TrapVarBind& vb) {
    // OID values hold value_len 32-bit ids. 0x04 strings take value_len bytes, because they can
    // hold zero bytes, such as an IPv4 address in raw form. Every other type is NUL-terminated
    // text such as "4".
    if (vb.type == 0x06) {
        std::uint32_t ids[kTrapValueBytes / 4];
        std::memcpy(ids, vb.value, sizeof ids);
        return oid_text(ids, vb.value_len);
    }
    return std::string(vb.value, vb.type == 0x04 ? vb.value_len : std::strlen(vb.value));
}

// "name=value" of every varbind, in order.
std::vector<std::string> shown(const Caught& c) {
    std::vector<std::string> out;
    for (const TrapVarBind& vb : c.varbinds)
        out.push_back(oid_text(vb.oid, vb.oid_len) + "=" + value_text(vb));
    return out;
}

class FailureWatcher : public ::testing::Test {
  protected:
    TempHostRoot host;

    // Every schema property gets the internal handler. The two statistics handlers are then
    // registered again, this time to statistics, so a test can make one read fail. The backend
    // must be set before REREDIInitialize so the hierarchy is built by build_instances. The first
    // watch and prime_failure_watches record the baselines, so the zeroed counters are not
    // reported as changes.
    void SetUp() override {
        caught.clear();
        master_up = true;
        failing_property.clear();
        zota_clear_registered_handlers();
        for (const auto* group : zota::schema::all_groups())
            for (const auto& p : group->properties)
                zota_register_property_handler(p.handler, handle_internal_property);
        zota_register_property_handler("handle_intrInstStat_properties", statistics);
        zota_register_property_handler("handle_intrLoginStat_properties", statistics);
        zota_schema_install();
        zota_schema_set_backend(build_instances, nullptr);
        mib_library_closed();
        builder = new MibSnapshotBuilder;
        snap.reset();
        reset_failure_watches();
        set_trap_sender(catch_trap);
        ASSERT_EQ(REREDIInitialize(), 0u);
        watch();
        prime_failure_watches(*snap);
    }
    // Undoes SetUp: the library exits first, then the snapshot, watches, sender, backend and
    // handlers are cleared.
    void TearDown() override {
        ZOTA_exit();
        mib_library_closed();
        delete builder;
        builder = nullptr;
        snap.reset();
        reset_failure_watches();
        set_trap_sender(nullptr);
        zota_schema_set_backend(nullptr, nullptr);
        zota_clear_registered_handlers();
        instances_to_build = 2;
    }

    // What the agent does before each step: a snapshot, then the watches.
    static void watch() {
        // Builds against the previous snapshot, then lets the watcher see the new rows; every
        // round below starts this way.
        snap = builder->build(snap.get());
        watch_instances(*snap);
    }
    // Returns the number of notifications sent in the round.
    static unsigned login_round() {
        watch();
        return watch_login_round(*snap);
    }
    static unsigned session_round() {
        watch();
        return watch_session_round(*snap);
    }
    // Instance is 0-based and mirrors build_instances: Korvex instance/8, port instance%8, then
    // LogicalHBA0's statistics group.
    static zota_node* stats(int instance) {
        zota_node* korvex = child(get_node(0), ("Korvex" + std::to_string(instance / 8)).c_str());
        zota_node* phba =
            child(korvex, ("iSCSIPhysicalHBA" + std::to_string(instance % 8)).c_str());
        return child(child(phba, "LogicalHBA0"), "iSCSIStatistics");
    }
    static void set(int instance, const char* property, const char* value) {
        ASSERT_EQ(internal_set_property(stats(instance), property, value), 0u) << property;
    }
    // Both rounds on one snapshot; the sum counts the notifications sent.
    static unsigned poll() {
        watch();
        return watch_login_round(*snap) + watch_session_round(*snap);
    }
};

// The failure type names of both notifications, as the second varbind
// carries them: the counter object of the instance's row, the same value a
// GET of that object returns.
TEST_F(FailureWatcher, FailureTypesDecodeByNameToTheCounterOfTheRow) {
    struct Case {
        const char* property;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"LastSessionFailureType", "DigestErrors", ".1.3.6.1.2.1.142.1.1.2.1.1.2"},
        {"LastSessionFailureType", "ConnectionTimeoutErrors", ".1.3.6.1.2.1.142.1.1.2.1.2.2"},
        {"LastSessionFailureType", "FormatErrors", ".1.3.6.1.2.1.142.1.1.2.1.3.2"},
        {"LastSessionFailureType", "OtherErrors", ".0.0"},
        {"LastSessionFailureType", "1", ".0.0"},
        {"LastSessionFailureType", "", ".0.0"},
        {"LastFailureType", "LoginAcceptFailure", ".1.3.6.1.2.1.142.1.8.2.1.1.2.1"},
        {"LastFailureType", "OtherFailure", ".1.3.6.1.2.1.142.1.8.2.1.2.2.1"},
        {"LastFailureType", "LoginRedirectFailure", ".1.3.6.1.2.1.142.1.8.2.1.3.2.1"},
        {"LastFailureType", "LoginAuthorizationFailure", ".1.3.6.1.2.1.142.1.8.2.1.4.2.1"},
        {"LastFailureType", "LoginAuthenticationFailure", ".1.3.6.1.2.1.142.1.8.2.1.5.2.1"},
        {"LastFailureType", "LoginNegotiationFailure", ".1.3.6.1.2.1.142.1.8.2.1.6.2.1"},
        {"LastFailureType", "UnknownFailure", ".0.0"},
        {"LastFailureType", "5", ".0.0"},
    };
    // Cases act on the second instance, whose MIB index is 2. A known name maps to the counter
    // column of that row (session rows end .2, login rows end .2.1, hence the extra index 1).
    // Unknown names, numbers and "" map to .0.0. The second varbind must hold the same words as a
    // GET of the failure-type column.
    for (const Case& k : cases) {
        set(1, k.property, k.text);
        watch();
        const FailureWatch w = failure_watches()[1];
        ASSERT_EQ(w.instance, 2u);
        bool session = std::strcmp(k.property, "LastSessionFailureType") == 0;
        ASSERT_EQ(session ? ObtainSsnFailuresVarBinds(w, *snap)
                          : ObtainLoginFailuresVarBinds(w, *snap),
                  0);
        const TrapVarBind& vb = session ? NewSsnTrapData[1] : LoginTrapData[1];
        EXPECT_EQ(value_text(vb), k.expected) << k.text;

        MibColumnId id =
            session ? kMibCol_iscsiInstLastSsnFailureType : kMibCol_iscsiIntrLastFailureType;
        std::vector<std::uint32_t> index{2};
        if (!session) index.push_back(1);
        MibValue get;
        snap->value(id, snap->find_row(mib_columns()[id].rows, index), get);
        EXPECT_EQ(std::string(get.bytes.data(), get.len * 4),
                  std::string(vb.value, vb.value_len * 4))
            << k.text << ": the notification and a GET disagree";
    }
}

// Which counter changes make which notification: one per kind whose counters
// moved, none for the other kind, none for a counter nobody watches.
TEST_F(FailureWatcher, EachWatchedCounterChangeMakesOneNotificationOfItsKind) {
    struct Case {
        const char* counter;
        const char* value;
        const std::uint32_t* expected; // null: nothing is sent
    };
    const Case cases[] = {
        {"SessionDigestErrors", "1", kIscsiInstSessionFailureOid},
        {"SessionConnectionTimeout", "7", kIscsiInstSessionFailureOid},
        {"SessionFormatErrors", "1", kIscsiInstSessionFailureOid},
        {"SessionFailureCount", "3", kIscsiInstSessionFailureOid},
        {"LoginAuthFails", "4", kIscsiIntrLoginFailureOid},
        {"LoginNegoFails", "1", kIscsiIntrLoginFailureOid},
        {"LoginFailures", "9", kIscsiIntrLoginFailureOid},
        {"SessionDigestErrors", "0", kIscsiInstSessionFailureOid}, // a reset is a change too
        {"LoginAcceptRsps", "12", nullptr},
        {"SessionCount", "2", nullptr},
    };
    // Cases build on one another on instance 0: SessionDigestErrors goes from 1 back to 0 and is
    // still reported. LoginAcceptRsps and SessionCount are not watched, so they send nothing. The
    // second poll proves that each change is reported once.
    for (const Case& k : cases) {
        caught.clear();
        set(0, k.counter, k.value);
        EXPECT_EQ(poll(), k.expected ? 1u : 0u) << k.counter;
        ASSERT_EQ(caught.size(), k.expected ? 1u : 0u) << k.counter;
        if (k.expected) {
            EXPECT_EQ(caught[0].notification,
                      std::vector<std::uint32_t>(k.expected, k.expected + 9))
                << k.counter;
        }
        EXPECT_EQ(poll(), 0u) << k.counter << ": a change is reported once";
    }
}

TEST_F(FailureWatcher, LoginNotificationCarriesTheFiveObjectsOfTheInstanceInOrder) {
    set(1, "LoginFailures", "4");
    set(1, "LoginAuthFails", "4");
    set(1, "LastFailureType", "LoginAuthenticationFailure");
    set(1, "LastTgtFailureName", "iqn.2010-01.com.storage:disk2");
    set(1, "LastTgtFailureAddr", "10.10.2.21");
    EXPECT_EQ(login_round(), 1u);
    ASSERT_EQ(caught.size(), 1u);
    // In order: the login failure count (Counter32), the last failure type as a counter OID, the
    // target name, the address type (1 here), and the address as four raw bytes; every index is
    // (2, 1).
    EXPECT_EQ(shown(caught[0]), (std::vector<std::string>{
                                    ".1.3.6.1.2.1.142.1.8.1.1.1.2.1=4",
                                    ".1.3.6.1.2.1.142.1.8.1.1.3.2.1=.1.3.6.1.2.1.142.1.8.2.1.5.2.1",
                                    ".1.3.6.1.2.1.142.1.8.1.1.4.2.1=iqn.2010-01.com.storage:disk2",
                                    ".1.3.6.1.2.1.142.1.8.1.1.5.2.1=1",
                                    ".1.3.6.1.2.1.142.1.8.1.1.6.2.1=\x0a\x0a\x02\x15",
                                }));
    EXPECT_EQ(caught[0].varbinds[0].type, 0x41u);
    EXPECT_EQ(caught[0].varbinds[3].type, 0x02u);
    EXPECT_EQ(caught[0].varbinds[4].type, 0x04u);

    // No address known: unknown(0) and the empty address, as the columns say.
    set(1, "LoginAuthFails", "5");
    set(1, "LastTgtFailureAddr", "0.0.0.0");
    EXPECT_EQ(login_round(), 1u);
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(value_text(caught[1].varbinds[3]), "0");
    EXPECT_EQ(caught[1].varbinds[4].value_len, 0u);
}

TEST_F(FailureWatcher, SessionNotificationCarriesTheThreeObjectsOfTheInstance) {
    set(0, "SessionFormatErrors", "1");
    set(0, "SessionFailureCount", "1");
    set(0, "LastSessionFailureType", "FormatErrors");
    set(0, "LastSessionRmtNodeName", "iqn.2010-01.com.storage:disk1");
    EXPECT_EQ(login_round(), 0u) << "no login counter moved";
    EXPECT_EQ(session_round(), 1u);
    ASSERT_EQ(caught.size(), 1u);
    // Instance 0 has index 1. The type FormatErrors points at the format error counter of that
    // row.
    EXPECT_EQ(
        shown(caught[0]),
        (std::vector<std::string>{".1.3.6.1.2.1.142.1.1.1.1.10.1=1",
                                  ".1.3.6.1.2.1.142.1.1.1.1.11.1=.1.3.6.1.2.1.142.1.1.2.1.3.1",
                                  ".1.3.6.1.2.1.142.1.1.1.1.12.1=iqn.2010-01.com.storage:disk1"}));
}

TEST_F(FailureWatcher, TwoInstancesFailingSendOneEachWithTheirOwnIndex) {
    set(0, "LoginNegoFails", "1");
    set(1, "LoginNegoFails", "1");
    EXPECT_EQ(login_round(), 2u);
    ASSERT_EQ(caught.size(), 2u);
    // The first varbind is the LoginFailures count, still 0 here; LoginNegoFails is the counter
    // that moved, not the value carried.
    EXPECT_EQ(shown(caught[0])[0], ".1.3.6.1.2.1.142.1.8.1.1.1.1.1=0");
    EXPECT_EQ(shown(caught[1])[0], ".1.3.6.1.2.1.142.1.8.1.1.1.2.1=0");
}

TEST_F(FailureWatcher, ChangeWhoseDetailsCannotBeReadIsReportedByTheNextPollThatCan) {
    set(0, "SessionDigestErrors", "2");
    failing_property = "LastSessionRmtNodeName";
    // While a detail cannot be read nothing is sent, and the change stays pending for a later
    // poll.
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(poll(), 0u);
    failing_property.clear();
    EXPECT_EQ(poll(), 1u);
    EXPECT_EQ(poll(), 0u);

    // Nor is a change lost while the master cannot take it.
    set(0, "LoginAuthFails", "1");
    // A refused send is retried as well; in all, one notification per change reaches caught.
    master_up = false;
    EXPECT_EQ(poll(), 0u);
    master_up = true;
    EXPECT_EQ(poll(), 1u);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(caught.size(), 2u);
}

// A counter that cannot be read keeps its last value in the snapshot: it
// neither hides another counter's change nor makes one of its own; its own
// change is news once it reads again.
TEST_F(FailureWatcher, UnreadableCountersKeepTheirLastValue) {
    set(0, "LoginAuthFails", "3");
    failing_property = "LoginNegoFails";
    // The unreadable LoginNegoFails keeps its last value, so only LoginAuthFails counts as a
    // change.
    EXPECT_EQ(poll(), 1u) << "LoginAuthFails moved";
    set(0, "LoginNegoFails", "2");
    EXPECT_EQ(poll(), 0u);
    failing_property.clear();
    EXPECT_EQ(poll(), 1u) << "the change made while it could not be read is still news";
    set(0, "LoginAuthFails", "not a number");
    // A value that does not parse as a number is not a change either.
    EXPECT_EQ(poll(), 0u);
}

TEST_F(FailureWatcher, InstancesComeAndGoWithTheirOwnBaselines) {
    ASSERT_EQ(failure_watches().size(), 2u);
    // A disabled instance leaves the snapshot and is no longer watched.
    {
        // Disabling the LogicalHBA, the parent of its statistics group, is done under the library
        // mutex.
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(internal_set_property(stats(1)->parent, "Enabled", "False"), 0u);
    }
    watch();
    ASSERT_EQ(failure_watches().size(), 1u);
    set(1, "LoginAuthFails", "6");
    EXPECT_EQ(poll(), 0u);

    // Back again, it starts from what it counts now: the 6 are not news.
    {
        zota_lock_guard lock(zota_library_mutex());
        ASSERT_EQ(internal_set_property(stats(1)->parent, "Enabled", "True"), 0u);
    }
    // Re-enabled, the instance takes its baseline from the current 6 and gets the new index 3, not
    // its old 2.
    EXPECT_EQ(poll(), 0u);
    ASSERT_EQ(failure_watches().size(), 2u);
    EXPECT_EQ(failure_watches()[1].instance, snap->LHAgroupTag[1].instance)
        << "the index a GET uses";
    EXPECT_EQ(failure_watches()[1].instance, 3u) << "an index is never given twice";
    set(1, "LoginAuthFails", "7");
    EXPECT_EQ(poll(), 1u);
}

TEST_F(FailureWatcher, InstanceWithoutStatisticsGroupSendsNothing) {
    {
        zota_lock_guard lock(zota_library_mutex());
        // The instance's stats then reads 0 and its polls send nothing, while the other instance
        // still reports.
        ASSERT_EQ(delete_node(stats(0)), 0u);
    }
    watch();
    ASSERT_EQ(failure_watches().size(), 2u);
    EXPECT_EQ(failure_watches()[0].stats, 0u);
    EXPECT_EQ(poll(), 0u);
    set(1, "SessionDigestErrors", "1");
    EXPECT_EQ(poll(), 1u) << "the other instance is still watched";
}

} // namespace
