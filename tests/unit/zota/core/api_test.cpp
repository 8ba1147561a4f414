/*
 * Exercises the library's public ZOTA_* calls against the test schema that the Library fixture
 * installs. Most tests call open(adapters, targets) and then find nodes by display name through
 * testschema::tag_of. They drive reads, writes, actions and tree queries, and check each call's
 * return value along with the calling thread's last status. Some tests hold the library mutex or
 * run two threads to show which work happens under the library lock. TearDown closes the library
 * and requires zota_counter to be back at its baseline, so a test that closes the library itself
 * clears opened_.
 */
#include "common/le.h"
#include "tests/unit/zota/core/fixture.h"
#include "zota/core/debug_log.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using testschema::tag_of;

// Adds a name-based write helper and a builder for action parameter blocks to the Library fixture.
class Api : public Library {
  protected:
    // Finds the property's tag under the group by name and passes strlen + 1 as the length, so the
    // counted bytes include the terminating NUL.
    std::uint32_t set(std::uint32_t group, const char* property, const char* value) {
        return ZOTA_set_property_val(group, tag_of(group, property), value,
                                     static_cast<std::uint32_t>(std::strlen(value) + 1));
    }
    // Six slots, all "not given" unless filled.
    struct Params {
        char block[ZOTA_PARAM_BLOCK_BYTES];
        // Every byte starts as ZOTA_PARAM_NOT_GIVEN, so a slot that put never touches reads as not
        // given rather than as an empty string.
        Params() { std::memset(block, ZOTA_PARAM_NOT_GIVEN, sizeof block); }
        Params& put(int slot, const char* v) {
            // Slot n starts at n * ZOTA_VALUE_BYTES; for example, slot 1 starts at
            // ZOTA_VALUE_BYTES. The text and its NUL must fit in one slot, and the bytes after the
            // NUL keep the not-given filler.
            std::strcpy(block + slot * ZOTA_VALUE_BYTES, v);
            return *this;
        }
    };
};

// open already made one ZOTA_init, so the second ZOTA_init here only adds a client, and the tree
// is torn down by the second ZOTA_exit.
TEST_F(Api, SecondInitOnlyCountsAndTheLastExitTearsDown) {
    open(1, 0);
    std::uint32_t adapter = tag_of(0, "Adapter0");
    ASSERT_EQ(ZOTA_init(), 0u);
    EXPECT_EQ(tag_of(0, "Adapter0"), adapter); // not rebuilt
    ASSERT_EQ(ZOTA_exit(), 0u);
    EXPECT_EQ(tag_of(0, "Adapter0"), adapter); // still one client
    // This is the last client's exit. opened_ is cleared so that TearDown does not exit a third
    // time.
    ASSERT_EQ(ZOTA_exit(), 0u);
    opened_ = false;
    EXPECT_EQ(tag_of(0, "Adapter0"), kNoTag);
    char name[ZOTA_NAME_BYTES];
    // With the library closed, even the root's name cannot be read, so the call returns 1.
    EXPECT_EQ(ZOTA_get_node_name(0, name, 0), 1u);
    // An exit with no client open still returns 0.
    EXPECT_EQ(ZOTA_exit(), 0u); // with nobody open
    EXPECT_EQ(zota_counter.load(), baseline_);
}

// Opening the log is part of what the library lock guards: a client that
// opened it before taking the lock could have it closed by the last
// ZOTA_exit running under the lock at that moment.
TEST_F(Api, TheLogIsOpenedOnlyUnderTheLibraryLock) {
    // The schema is installed without open so that the test controls when ZOTA_init runs.
    testschema::configure(1, 0);
    testschema::install();
    baseline_ = zota_counter.load();
    ASSERT_FALSE(zota_log_is_open());
    std::thread client;
    {
        // Holding the library mutex stands in for another client's call in progress, so the
        // thread's ZOTA_init must wait on it.
        zota_lock_guard busy(zota_library_mutex()); // another client's call under way
        client = std::thread([] { EXPECT_EQ(ZOTA_init(), 0u); });
        // The pause lets the thread reach ZOTA_init. If the log were opened before the lock was
        // taken, it would already be open here.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(zota_log_is_open());
    }
    // The guard was released at the end of the block, so the thread's init can finish and open the
    // log.
    client.join();
    // This init is the test's client, so TearDown must exit it.
    opened_ = true;
    EXPECT_TRUE(zota_log_is_open());
}

TEST_F(Api, FailedStartUpLeavesTheLibraryClosed) {
    // Five adapters is more than the adapter group holds, so ZOTA_init must fail part way through
    // building the tree.
    testschema::configure(5, 0); // one adapter more than the group holds
    testschema::install();
    long before = zota_counter.load();
    EXPECT_EQ(ZOTA_init(), 1u);
    // Even the root's own properties are gone after the failure.
    EXPECT_EQ(tag_of(0, "ZOTADebugLevel"), kNoTag);
    // An unchanged counter shows that the failed start-up gave back every allocation it made.
    EXPECT_EQ(zota_counter.load(), before);
    // Restore a valid configuration before opening again.
    testschema::configure(1, 0);
    open(1, 0); // and it opens normally afterwards
    EXPECT_NE(tag_of(0, "Adapter0"), kNoTag);
}

TEST_F(Api, WithNoBackendTheTreeIsRootAlone) {
    // No schema is installed here, so only the root and its three built-in properties exist.
    baseline_ = zota_counter.load();
    ASSERT_EQ(ZOTA_init(), 0u);
    opened_ = true;
    EXPECT_EQ(children(0, ZOTA_KIND_GROUP).size(), 0u);
    EXPECT_EQ(children(0, ZOTA_KIND_PROPERTY).size(), 3u);
    // The debug level property reads back the current value of the global zota_debug_level.
    EXPECT_EQ(value_of(0, "ZOTADebugLevel"), std::to_string(zota_debug_level.load()));
}

TEST_F(Api, ReadAndWriteThroughHandlers) {
    open(1, 2);
    std::uint32_t a = tag_of(0, "Adapter0");
    // Port is read through its handler, which gives 3260 until a write is made.
    EXPECT_EQ(value_of(a, "Port"), "3260");
    // Every accepted spelling reaches the handler as the one canonical text.
    ASSERT_EQ(set(a, "Port", " 0x400"), 0u);
    EXPECT_EQ(testschema::last_port_set(), "1024");
    EXPECT_EQ(value_of(a, "Port"), "1024");
    std::uint32_t settings = tag_of(a, "Settings");
    ASSERT_EQ(set(settings, "Mode", "manual"), 0u);
    // A list value is matched without regard to case and stored in the list's own spelling.
    EXPECT_EQ(value_of(settings, "Mode"), "Manual");
    ASSERT_EQ(set(settings, "Address", "010.1.2.3"), 0u);
    // The leading zero in the first part of the address is dropped from the canonical text.
    EXPECT_EQ(value_of(settings, "Address"), "10.1.2.3");
    // An address in any other spelling the general reading takes reaches
    // the handler as typed, for its own check to judge.
    ASSERT_EQ(set(settings, "Address", "10.1.+2.3"), 0u);
    EXPECT_EQ(value_of(settings, "Address"), "10.1.+2.3");
    // A handler computing its value from the tree.
    EXPECT_EQ(value_of(tag_of(a, "Target1"), "Portal"), "Adapter0/Target1");
}

// For each case, the stored text runs up to its own NUL whatever the length argument says, from 0
// through a length shorter than the text (2) and the exact length (9 for "renamed3") up to 256.
TEST_F(Api, WrittenValueIsTheWholeTextWhateverLengthTheClientCounted) {
    open(1, 0);
    std::uint32_t a = tag_of(0, "Adapter0");
    struct Case {
        const char* value;
        std::uint32_t length;
    };
    // Lengths from "nothing counted" to the largest allowed: the text up to
    // its NUL is the value each time, never a shortened copy of it.
    const Case cases[] = {{"renamed", 0}, {"renamed2", 2}, {"renamed3", 9}, {"renamed4", 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZOTA_set_property_val(a, tag_of(a, "Name"), c.value, c.length), 0u) << c.length;
        EXPECT_EQ(value_of(a, "Name"), c.value) << c.length;
    }
}

// One refused write. result is the call's return value, and code and message are what last_status
// reports afterwards.
struct Refusal {
    const char* what;
    const char* group; // path under ROOT: "" for ROOT
    const char* property;
    const char* value;
    std::uint32_t result;
    std::uint32_t code;
    const char* message;
};

TEST_F(Api, WritesRefusedWithTheirMessages) {
    open(1, 1);
    const Refusal cases[] = {
        {"read-only", "Adapter0", "Serial", "x", 1, 10, "Read only property"},
        {"range", "Adapter0", "Port", "70000", 1, 7,
         "Value out of range. Valid range is from 1024 to 65535."},
        {"not a number", "Adapter0", "Port", "12ab", 1, 6, "Invalid value."},
        {"length", "Adapter0", "Name", "", 1, 8, "Number of characters should be from 1 to 20."},
        {"list", "Adapter0/Settings", "Mode", "Auto,Manual", 1, 6, "Invalid value."},
        {"address", "Adapter0/Settings", "Address", "127.0.0.1", 1, 6, "Invalid value."},
        {"no handler", "Adapter0", "Stored", "x", 3, 3, "Not Implemented"},
        {"debug level", "", "ZOTADebugLevel", "7", 1, 6, "Invalid value."},
    };
    for (const auto& c : cases) {
        std::uint32_t g = 0;
        // An empty group path means ROOT (tag 0), "Adapter0" means the adapter, and any other path
        // is taken as the adapter's Settings group.
        if (std::strcmp(c.group, "Adapter0") == 0)
            g = tag_of(0, "Adapter0");
        else if (*c.group)
            g = tag_of(tag_of(0, "Adapter0"), "Settings");
        // The value is read first so that the test can show the refused write left it unchanged.
        std::string before = value_of(g, c.property);
        EXPECT_EQ(set(g, c.property, c.value), c.result) << c.what;
        // The "no handler" case returns 3 rather than 1, together with its own code 3.
        EXPECT_EQ(last_status(), std::make_pair(c.code, std::string(c.message))) << c.what;
        EXPECT_EQ(value_of(g, c.property), before) << c.what;
        // The successful read on the line before resets the thread's status to code 0.
        EXPECT_EQ(last_status().first, 0u) << "the next call clears it";
    }
}

TEST_F(Api, DebugLevelPropertyDrivesTheLog) {
    open(0, 0);
    // zota_debug_level is a process-wide global, so it is saved here and restored at the end for
    // the tests that follow.
    std::int32_t saved = zota_debug_level;
    ASSERT_EQ(set(0, "ZOTADebugLevel", "6"), 0u);
    EXPECT_EQ(zota_debug_level.load(), 6);
    EXPECT_EQ(value_of(0, "ZOTADebugLevel"), "6");
    zota_debug_level = saved;
}

// Two clients on two threads each read the explanation of their own call.
TEST_F(Api, LastStatusBelongsToTheCallingThread) {
    open(0, 0);
    EXPECT_EQ(set(0, "ZOTAServiceVersion", "1.2.3.4"), 1u);
    // The sentinel values show that the new thread actually overwrote the pair.
    std::pair<std::uint32_t, std::string> other{99, "unset"};
    // A thread that has made no call of its own sees code 0 and an empty message, not this
    // thread's read-only refusal.
    std::thread([&] { other = last_status(); }).join();
    EXPECT_EQ(other, std::make_pair(0u, std::string()));
    std::thread([&] {
        EXPECT_EQ(set(0, "ZOTADebugLevel", "7"), 1u);
        other = last_status();
    }).join();
    EXPECT_EQ(other, std::make_pair(6u, std::string("Invalid value.")));
    // The other thread's failure with code 6 has not replaced this thread's own status, code 10.
    EXPECT_EQ(last_status(), std::make_pair(10u, std::string("Read only property")));
}

// A value cut to the caller's buffer would read as another, whole value:
// too short a buffer gets nothing written and the short-buffer status.
TEST_F(Api, AValueThatDoesNotFitIsNotCut) {
    // The port value "3260" needs 5 bytes with its NUL, so lengths 1 and 4 fail with status 11,
    // and lengths 5 and above succeed.
    open(1, 2);
    const std::uint32_t a = tag_of(0, "Adapter0");
    const std::uint32_t port = tag_of(a, "Port"); // "3260", read through its handler
    const struct {
        std::uint32_t length;
        std::uint32_t status;
        const char* value; // what the buffer holds afterwards
    } cases[] = {
        {1, 11, "########"},
        {4, 11, "########"},
        {5, 0, "3260"},
        {ZOTA_VALUE_BYTES, 0, "3260"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        char value[ZOTA_VALUE_BYTES];
        // The buffer is filled with '#' and cut at byte 8, so a buffer the call did not touch
        // reads back as "########".
        std::memset(value, '#', sizeof value);
        value[8] = '\0';
        EXPECT_EQ(ZOTA_get_property_val(a, port, value, c.length), c.status);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(last_status(),
                  std::make_pair(c.status, std::string(c.status ? "Array length small" : "")));
    }
}

// Each malformed call returns 1 but sets no status code; the check of last_status at the end
// relies on this.
TEST_F(Api, BadArgumentsFailWithoutSideEffects) {
    open(1, 1);
    std::uint32_t a = tag_of(0, "Adapter0");
    std::uint32_t t0 = tag_of(a, "Target0");
    std::uint32_t port = tag_of(a, "Port");
    std::uint32_t tname = tag_of(t0, "TargetName");
    char value[ZOTA_VALUE_BYTES + 8];
    std::uint32_t out = 0, count = 8;
    std::uint32_t tags[8];
    std::uint8_t rec[ZOTA_DESCRIPTION_RECORD_BYTES];
    const std::string long_name(35, 'a');

    // Port belongs to the adapter, not to the target, so reading it through t0 is refused.
    EXPECT_EQ(ZOTA_get_property_val(t0, port, value, 256), 1u); // property of another group
    // The buffer length must be between 1 and 256: 257 and 0 are both refused.
    EXPECT_EQ(ZOTA_get_property_val(a, port, value, 257), 1u);
    EXPECT_EQ(ZOTA_get_property_val(a, port, value, 0), 1u);
    EXPECT_EQ(ZOTA_get_property_val(a, port, nullptr, 256), 1u);
    EXPECT_EQ(ZOTA_get_property_val(a, 9999, value, 256), 1u);
    EXPECT_EQ(ZOTA_get_property_val(port, port, value, 256), 1u); // not a group
    // TargetName belongs to t0, not to the adapter.
    EXPECT_EQ(ZOTA_set_property_val(a, tname, "x", 2), 1u);
    EXPECT_EQ(ZOTA_set_property_val(a, port, "2000", 257), 1u);
    std::string unterminated(256, '1');
    // The string's NUL sits at byte 256, just past the 256 counted bytes, so the counted text has
    // no terminator and the write is refused.
    EXPECT_EQ(ZOTA_set_property_val(a, port, unterminated.c_str(), 256), 1u);
    // None of the refused writes changed the port.
    EXPECT_EQ(value_of(a, "Port"), "3260");

    // The last argument is a kind filter, and the values 8 and 5 are refused.
    EXPECT_EQ(ZOTA_get_node_tag(a, "Port", &out, 8), 1u);
    EXPECT_EQ(ZOTA_get_node_tag(a, "Port", &out, 5), 1u);
    EXPECT_EQ(ZOTA_get_node_tag(a, nullptr, &out, 0), 1u);
    EXPECT_EQ(ZOTA_get_node_tag(a, "Port", nullptr, 0), 1u);
    // A 35-character name is too long to look up.
    EXPECT_EQ(ZOTA_get_node_tag(a, long_name.c_str(), &out, 0), 1u);
    EXPECT_EQ(ZOTA_get_node_tag(port, "Port", &out, 0), 1u);
    EXPECT_EQ(ZOTA_get_node_name(a, reinterpret_cast<char*>(value), 8), 1u);
    EXPECT_EQ(ZOTA_get_node_name(a, reinterpret_cast<char*>(value), ZOTA_KIND_PROPERTY), 1u);
    EXPECT_EQ(ZOTA_get_node_name(a, nullptr, 0), 1u);
    // Filter 8 is refused here, and port is refused on the next line because it is a property with
    // no children.
    EXPECT_EQ(ZOTA_get_child_tags(a, tags, &count, 8), 1u);
    EXPECT_EQ(ZOTA_get_child_tags(port, tags, &count, 2), 1u);
    EXPECT_EQ(ZOTA_get_child_tags(a, nullptr, &count, 2), 1u);
    // An over-long instance name and a null count pointer are both refused.
    EXPECT_EQ(ZOTA_get_valid_instances(a, long_name.c_str(), tags, &count), 1u);
    EXPECT_EQ(ZOTA_get_valid_instances(a, "Target", tags, nullptr), 1u);
    EXPECT_EQ(ZOTA_get_parent_tag(9999, &out), 1u);
    EXPECT_EQ(ZOTA_get_node_description(9999, rec), 1u);
    EXPECT_EQ(ZOTA_get_node_description(a, nullptr), 1u);
    EXPECT_EQ(ZOTA_get_param_info(port, rec), 1u);
    EXPECT_EQ(ZOTA_refresh_group(port), 1u);
    // This adapter was not created by an action, so it has no persistence info.
    EXPECT_EQ(ZOTA_get_persistence_info(a, rec), 1u); // not persistent
    EXPECT_EQ(last_status().first, 0u);
}

TEST_F(Api, ChildFiltersAndTooSmallArrays) {
    open(1, 3);
    std::uint32_t a = tag_of(0, "Adapter0");
    // Maps each child tag that passes the filter to its display name, keeping the order in which
    // the library returned them.
    auto names = [&](std::uint32_t tag, std::uint32_t filter) {
        std::vector<std::string> out;
        for (std::uint32_t t : children(tag, filter))
            out.push_back(name_of(t));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(a, ZOTA_KIND_READONLY_PROPERTY), V{"Serial"});
    EXPECT_EQ(names(a, ZOTA_KIND_SETTABLE_PROPERTY), (V{"Name", "Port", "Stored"}));
    // NotThere is listed as an action even though calling it fails later in these tests.
    EXPECT_EQ(names(a, ZOTA_KIND_ACTION), (V{"AddTarget", "NotThere"}));
    EXPECT_EQ(names(a, ZOTA_KIND_ANY), V{});
    std::uint32_t t0 = tag_of(a, "Target0");
    EXPECT_EQ(names(t0, ZOTA_KIND_SETTABLE_PROPERTY), (V{"TargetName", "Hidden"}));
    // Hidden is settable but not visible, so the visible-settable filter drops it.
    EXPECT_EQ(names(t0, ZOTA_KIND_VISIBLE_SETTABLE), V{"TargetName"});

    // The value 77 shows which entries the calls leave unwritten.
    std::uint32_t tags[2] = {77, 77};
    std::uint32_t count = 1;
    // A count of 1 is too small for the adapter's four groups. The call returns 11, sets count to
    // the 4 it needs, and leaves tags[1] unwritten.
    EXPECT_EQ(ZOTA_get_child_tags(a, tags, &count, ZOTA_KIND_GROUP), 11u);
    EXPECT_EQ(count, 4u); // Settings and three targets
    EXPECT_EQ(tags[1], 77u);
    EXPECT_EQ(last_status(), std::make_pair(11u, std::string("Array length small")));
    count = 2;
    // Instance lookup also fails with 11 when the array is too small, but it fills the two entries
    // it has room for (numbers 0 and 1) and reports the 3 it needs.
    EXPECT_EQ(ZOTA_get_valid_instances(a, "target", tags, &count), 11u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(tags[0], 0u);
    EXPECT_EQ(tags[1], 1u);
}

// The byte offsets here are the record layout itself, and every multi-byte field is read as
// little-endian. Filling the buffer with 0xEE first shows which bytes the call actually wrote.
TEST_F(Api, RecordsAreLaidOutAtTheirOffsets) {
    open(1, 0);
    std::uint32_t a = tag_of(0, "Adapter0");
    std::vector<std::uint8_t> rec(ZOTA_DESCRIPTION_RECORD_BYTES, 0xEE);
    ASSERT_EQ(ZOTA_get_node_description(tag_of(a, "Port"), rec.data()), 0u);
    // The description takes bytes 0 to 1697, then the kind byte at 1698, the value type at 1699,
    // and the minimum and maximum as u32 values at 1700 and 1704.
    EXPECT_EQ(zota::le::text(rec, 0, 1698), "Port.");
    EXPECT_EQ(rec[1698], ZOTA_KIND_PROPERTY);
    EXPECT_EQ(rec[1699], 1); // integer
    EXPECT_EQ(zota::le::u32(rec, 1700), 1024u);
    EXPECT_EQ(zota::le::u32(rec, 1704), 65535u);

    std::vector<std::uint8_t> info(ZOTA_PARAM_INFO_BYTES, 0xEE);
    ASSERT_EQ(ZOTA_get_param_info(tag_of(a, "AddTarget"), info.data()), 0u);
    // The parameter info starts with a u32 count of parameters, followed by 2000-byte records
    // starting at offset 4.
    EXPECT_EQ(zota::le::u32(info, 0), 2u);
    EXPECT_EQ(info[4 + 0], 1); // required
    // Within a record, the required flag is at +0, the name at +1 (35 bytes), the description at
    // +36, the type at +1734, and the minimum and maximum at +1992 and +1996.
    EXPECT_EQ(zota::le::text(info, 4 + 1, 35), "TargetName");
    EXPECT_EQ(zota::le::text(info, 4 + 36, 1698), "iSCSI name.");
    EXPECT_EQ(info[4 + 1734], 0); // string
    EXPECT_EQ(zota::le::u32(info, 4 + 1992), 1u);
    EXPECT_EQ(zota::le::u32(info, 4 + 1996), 223u);
    // The second record starts at 4 + 2000 = 2004, so the third record would start at 4004.
    EXPECT_EQ(info[2004 + 0], 0); // Port: optional
    EXPECT_EQ(zota::le::text(info, 2004 + 1, 35), "Port");
    EXPECT_EQ(info[2004 + 1734], 1);
    EXPECT_EQ(zota::le::u32(info, 2004 + 1992), 1024u);
    EXPECT_EQ(info[4004], 0); // unused records are zero
}

TEST_F(Api, ActionChecksParametersAndHandsOverCanonicalValues) {
    open(1, 0);
    std::uint32_t a = tag_of(0, "Adapter0");
    std::uint32_t add = tag_of(a, "AddTarget");

    // Slot 0 is TargetName and slot 1 is Port. With slot 0 not given, the action fails with code
    // 9, and the message is prefixed by the parameter's name.
    EXPECT_EQ(ZOTA_do_action(a, add, Params().put(1, "3260").block, nullptr), 1u);
    EXPECT_EQ(last_status(), std::make_pair(9u, std::string("TargetName: Parameter missing.")));
    EXPECT_EQ(ZOTA_do_action(a, add, Params().put(0, "iqn.x").put(1, "80").block, nullptr), 1u);
    EXPECT_EQ(last_status(),
              std::make_pair(
                  7u, std::string("Port: Value out of range. Valid range is from 1024 to 65535.")));
    EXPECT_EQ(ZOTA_do_action(a, add, Params().put(0, "").block, nullptr), 1u);
    EXPECT_EQ(last_status().second, "TargetName: Number of characters should be from 1 to 223.");
    // None of the three refused calls created a target.
    EXPECT_EQ(instances(a, "Target").size(), 0u);

    std::vector<std::uint32_t> tags(ZOTA_NEW_TAGS_MAX, 0);
    // 0x0cbc is 3260, and the handler receives it as the canonical decimal text.
    ASSERT_EQ(ZOTA_do_action(a, add, Params().put(0, "iqn.t").put(1, "0x0cbc").block, tags.data()),
              0u);
    // Slots that were not given reach the handler as empty strings.
    EXPECT_EQ(testschema::last_action_params(),
              (std::vector<std::string>{"iqn.t", "3260", "", "", "", ""}));
    EXPECT_EQ(name_of(tags[0]), "Target0");
    // The list of new tags ends at the first zero entry after the one new target.
    EXPECT_EQ(tags[1], 0u);
    EXPECT_EQ(value_of(tags[0], "TargetName"), "iqn.t");

    ASSERT_EQ(ZOTA_do_action(a, add, Params().put(0, "iqn.u").block, nullptr), 0u);
    // A port that was not given is passed as an empty string, not as its default of 3260.
    EXPECT_EQ(testschema::last_action_params()[1], ""); // not given: cleared

    // A listed action with no handler, a property used as an action, and a null parameter block
    // all return 1.
    EXPECT_EQ(ZOTA_do_action(a, tag_of(a, "NotThere"), Params().block, nullptr), 1u);
    EXPECT_EQ(ZOTA_do_action(a, tag_of(a, "Port"), Params().block, nullptr), 1u);
    EXPECT_EQ(ZOTA_do_action(a, add, nullptr, nullptr), 1u);
    Params unterminated;
    // Slot 0 is filled to its full width with no NUL, which gives code 6.
    std::memset(unterminated.block, 'x', ZOTA_VALUE_BYTES);
    EXPECT_EQ(ZOTA_do_action(a, add, unterminated.block, nullptr), 1u);
    EXPECT_EQ(last_status().first, 6u);
}

// The target on Adapter1 is created first, so it comes first in the persistent list even though
// Adapter0 comes first in the tree.
TEST_F(Api, PersistentNodesInCreationOrder) {
    open(2, 0);
    std::uint32_t a0 = tag_of(0, "Adapter0"), a1 = tag_of(0, "Adapter1");
    ASSERT_EQ(ZOTA_do_action(a1, tag_of(a1, "AddTarget"), Params().put(0, "one").block, nullptr),
              0u);
    ASSERT_EQ(ZOTA_do_action(a0, tag_of(a0, "AddTarget"), Params().put(0, "two").block, nullptr),
              0u);
    std::uint32_t tags[4] = {};
    std::uint32_t count = 4;
    ASSERT_EQ(ZOTA_get_persistent_nodes(tags, &count), 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(tags[0], tag_of(a1, "Target0"));
    EXPECT_EQ(tags[1], tag_of(a0, "Target0"));
    count = 1;
    // One slot is too few for two persistent nodes, so the call returns 11.
    EXPECT_EQ(ZOTA_get_persistent_nodes(tags, &count), 11u);

    std::vector<std::uint8_t> info(ZOTA_PERSISTENCE_INFO_BYTES);
    ASSERT_EQ(ZOTA_get_persistence_info(tags[1], info.data()), 0u);
    // The persistence info holds the creating action's tag at offset 0, the group it ran on at
    // offset 4, and the parameter slots of 256 bytes each from offset 8.
    EXPECT_EQ(zota::le::u32(info, 0), tag_of(a0, "AddTarget"));
    EXPECT_EQ(zota::le::u32(info, 4), a0);
    EXPECT_EQ(zota::le::text(info, 8, 256), "two");
    EXPECT_EQ(zota::le::text(info, 8 + 256, 256), "");
}

// Handlers run under the library lock: a reader walking targets and reading
// a property whose handler touches the node records, while another thread
// refreshes (deletes and rebuilds) those targets, must never see a freed node.
// Under the sanitizer build a use-after-free here fails the test.
TEST_F(Api, ReadsAndRefreshesFromTwoThreads) {
    open(2, 6);
    std::uint32_t a0 = tag_of(0, "Adapter0");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread refresher([&] {
        // Keep refreshing until the reader has been through plenty of reads.
        for (int i = 0; i < 200000 && reads < 2000; ++i)
            ASSERT_EQ(ZOTA_refresh_group(a0), 0u);
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            std::uint32_t numbers[128];
            std::uint32_t n = 128;
            // If the instance list cannot be read at this moment, the whole pass is skipped.
            if (ZOTA_get_valid_instances(a0, "Target", numbers, &n) != 0) continue;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::string name = "Target" + std::to_string(numbers[i]);
                std::uint32_t t = tag_of(a0, name.c_str());
                std::uint32_t p = tag_of(t, "Portal");
                char value[ZOTA_VALUE_BYTES];
                // Tags may go stale between calls; a stale tag fails cleanly.
                if (ZOTA_get_property_val(t, p, value, sizeof value) == 0) {
                    // rfind with a start position of 0 checks only for the prefix, so any target's
                    // portal under Adapter0 passes.
                    EXPECT_EQ(std::string(value).rfind("Adapter0/Target", 0), 0u) << value;
                    ++reads;
                }
            }
        }
    });
    refresher.join();
    reader.join();
    EXPECT_GT(reads.load(), 0);
    // After the last refresh, the group again holds all six targets.
    EXPECT_EQ(instances(a0, "Target").size(), 6u);
}

} // namespace

// The change count moves with every node added or deleted and with nothing
// else; a refresh that rebuilds targets into the same tags still gives them new
// serials, so a client can tell the new target from the one it replaced.
TEST_F(Api, ChangeCountAndSerialsFollowStructureNotValues) {
    open(1, 2);
    std::uint32_t a0 = tag_of(0, "Adapter0");
    std::uint64_t before = 0, after = 0;
    ASSERT_EQ(ZOTA_get_change_count(&before), 0u);
    // Two reads of the same property must leave the change count unchanged.
    EXPECT_EQ(value_of(a0, "Serial"), value_of(a0, "Serial"));
    ASSERT_EQ(set(a0, "Name", "renamed"), 0u);
    ASSERT_EQ(ZOTA_get_change_count(&after), 0u);
    EXPECT_EQ(after, before) << "reads and writes are no structural change";

    std::uint32_t t0 = tag_of(a0, "Target0");
    std::uint64_t serial_before = 0, serial_after = 0;
    ASSERT_EQ(ZOTA_get_node_serial(t0, &serial_before), 0u);
    ASSERT_EQ(ZOTA_refresh_group(a0), 0u);
    ASSERT_EQ(tag_of(a0, "Target0"), t0) << "the rebuilt target reuses the tag";
    ASSERT_EQ(ZOTA_get_node_serial(t0, &serial_after), 0u);
    EXPECT_NE(serial_after, serial_before);
    ASSERT_EQ(ZOTA_get_change_count(&after), 0u);
    EXPECT_GT(after, before);

    // Adding a node through an action also moves the change count.
    ASSERT_EQ(ZOTA_do_action(a0, tag_of(a0, "AddTarget"), Params().put(0, "three").block, nullptr),
              0u);
    std::uint64_t added = 0;
    ASSERT_EQ(ZOTA_get_change_count(&added), 0u);
    EXPECT_GT(added, after);

    EXPECT_EQ(ZOTA_get_change_count(nullptr), 1u);
    // kNoTag - 1 is not a tag in this small tree.
    EXPECT_EQ(ZOTA_get_node_serial(kNoTag - 1, &serial_after), 1u);
    EXPECT_EQ(ZOTA_get_node_serial(t0, nullptr), 1u);
}
