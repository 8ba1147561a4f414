// Out-of-memory at every allocation of the public calls, in the manner of
// SQLite's fault simulation: the countdown before the failing allocation is
// raised from 0 until the call no longer reaches it, so that each allocation
// the call makes fails once, in two runs: one with every allocation after it
// failing too, one with that allocation alone failing. A run either succeeds
// with the same outcome as a run without failures, or answers the
// out-of-memory status and leaves the tree as it was and nothing allocated
// behind.
#include "tests/unit/zota/core/alloc_faults.h"
#include "tests/unit/zota/core/fixture.h"
#include "zota/core/hierarchy.h"
#include "zota/core/lock.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using testschema::tag_of;

struct Params {
    char block[ZOTA_PARAM_BLOCK_BYTES];
    Params() { std::memset(block, ZOTA_PARAM_NOT_GIVEN, sizeof block); }
    Params& put(int slot, const char* v) {
        std::strcpy(block + slot * ZOTA_VALUE_BYTES, v);
        return *this;
    }
};

// A value too long for a property record's own room: storing it allocates.
const std::string kLongName(40, 'n');

class AllocFaults : public Library {};

// The instances of the dynamic group name under parent past the first keep
// deleted, as a back end deletes what its action created (the schema has no
// action that deletes).
bool delete_groups_after(std::uint32_t parent, const char* name, std::size_t keep) {
    zota_lock_guard lock(zota_library_mutex());
    std::vector<zota_node*> doomed;
    for (zota_node* n = get_first_instance(get_node(parent), name);
         n != nullptr && zota_instance_of(n)->number != kAnchorNumber;
         n = zota_instance_of(n)->next_instance)
        doomed.push_back(n);
    if (doomed.size() < keep) return false;
    for (std::size_t i = keep; i < doomed.size(); ++i)
        if (delete_node(doomed[i]) != 0) return false;
    return true;
}

TEST_F(AllocFaults, StartUpFailsWholeOrSucceeds) {
    for (const long repeat : {0L, 1L}) {
        SCOPED_TRACE(repeat == 0 ? "every allocation from the failing one on fails"
                                 : "one allocation fails");
        testschema::configure(2, 3);
        testschema::install();
        const long baseline = zota_counter.load();
        int failed_runs = 0;
        for (long countdown = 0;; ++countdown) {
            zota_alloc_fail_after(countdown, repeat);
            const std::uint32_t status = ZOTA_init();
            const long failed = zota_alloc_faults_off();
            if (status == 0) {
                // Either no allocation failed, or start-up went round it:
                // the library is open and whole either way.
                EXPECT_EQ(tag_of(tag_of(0, "Adapter1"), "Target2") != kNoTag, true)
                    << "opened after allocation " << countdown << " failed";
                ZOTA_exit();
                EXPECT_EQ(zota_counter.load(), baseline) << "allocations left behind";
                if (failed == 0) break;
                continue;
            }
            ++failed_runs;
            SCOPED_TRACE(::testing::Message() << "allocation " << countdown << " failed");
            ASSERT_EQ(status, alloc_faults::kOutOfMemory);
            EXPECT_EQ(last_status().first, alloc_faults::kOutOfMemory) << last_status().second;
            EXPECT_EQ(zota_counter.load(), baseline) << "allocations left behind";
            // A failed start-up leaves the library closed, not half open.
            EXPECT_EQ(tag_of(0, "Adapter0"), kNoTag);
        }
        EXPECT_GT(failed_runs, 40) << "start-up allocates for every node it builds";
    }
}

TEST_F(AllocFaults, CallsThatChangeTheTree) {
    open(2, 1);
    const std::uint32_t a = tag_of(0, "Adapter0");
    const std::uint32_t add = tag_of(a, "AddTarget");
    const std::uint32_t add_entries = tag_of(0, "AddEntries");
    const alloc_faults::Case cases[] = {
        {"an action that adds one group",
         [&](std::string&) {
             std::vector<std::uint32_t> tags(ZOTA_NEW_TAGS_MAX, 0);
             return ZOTA_do_action(a, add, Params().put(0, "iqn.added").block, tags.data());
         },
         [&] { return delete_groups_after(a, "Target", 1); }},
        {"an action that adds one group with a long parameter",
         [&](std::string&) {
             return ZOTA_do_action(a, add, Params().put(0, kLongName.c_str()).block, nullptr);
         },
         [&] { return delete_groups_after(a, "Target", 1); }},
        {"an action that adds several groups",
         [&](std::string&) {
             return ZOTA_do_action(0, add_entries, Params().put(0, "3").block, nullptr);
         },
         [&] { return delete_groups_after(0, "Entry", 0); }},
    };
    for (const alloc_faults::Case& c : cases)
        EXPECT_GT(alloc_faults::every_allocation_fails_once(c), 0) << c.name;
}

TEST_F(AllocFaults, CallsThatReadAndWrite) {
    open(2, 1);
    const std::uint32_t a = tag_of(0, "Adapter0");
    const std::uint32_t name = tag_of(a, "Name");
    const std::uint32_t add = tag_of(a, "AddTarget");
    // A persistent group, so that the list of them has something to list.
    ASSERT_EQ(ZOTA_do_action(a, add, Params().put(0, "iqn.kept").block, nullptr), 0u);
    const std::uint32_t kept = tag_of(a, "Target1");
    const std::uint32_t target_name = tag_of(kept, "TargetName");
    const alloc_faults::Case cases[] = {
        {"a write of a long value",
         [&](std::string&) {
             return ZOTA_set_property_val(kept, target_name, kLongName.c_str(), ZOTA_VALUE_BYTES);
         },
         [&] {
             return ZOTA_set_property_val(kept, target_name, "iqn.kept", ZOTA_VALUE_BYTES) == 0;
         }},
        {"a read",
         [&](std::string& out) {
             char value[ZOTA_VALUE_BYTES] = {};
             const std::uint32_t s = ZOTA_get_property_val(a, name, value, sizeof value);
             out = value;
             return s;
         },
         nullptr},
        {"the persistent groups",
         [&](std::string& out) {
             std::uint32_t tags[16];
             std::uint32_t n = 16;
             const std::uint32_t s = ZOTA_get_persistent_nodes(tags, &n);
             for (std::uint32_t i = 0; s == 0 && i < n; ++i)
                 out += std::to_string(tags[i]) + " ";
             return s;
         },
         nullptr},
        {"the children of a group",
         [&](std::string& out) {
             std::uint32_t tags[32];
             std::uint32_t n = 32;
             const std::uint32_t s = ZOTA_get_child_tags(a, tags, &n, ZOTA_KIND_GROUP);
             for (std::uint32_t i = 0; s == 0 && i < n; ++i)
                 out += std::to_string(tags[i]) + " ";
             return s;
         },
         nullptr},
    };
    for (const alloc_faults::Case& c : cases)
        EXPECT_GE(alloc_faults::every_allocation_fails_once(c), 0) << c.name;
    EXPECT_GT(alloc_faults::every_allocation_fails_once(cases[0]), 0)
        << "a long value is stored in a block of its own";
}

} // namespace
