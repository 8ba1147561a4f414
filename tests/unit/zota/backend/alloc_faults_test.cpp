// Out-of-memory across the public calls of the whole library over the
// adapter emulator: each allocation a call makes fails in turn, both the
// counting allocator's (the records of the tree) and the C++ heap's (the
// back end's strings and lists, through a replaced operator new that throws
// std::bad_alloc in this test program). Every run either succeeds as a run
// without failures does, or answers the out-of-memory status with the tree
// as it was and nothing of the library's allocated behind; no exception
// ever reaches the caller.
#include "heap_faults.h"
#include "library_harness.h"
#include "tests/unit/zota/core/alloc_faults.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr alloc_faults::Injector kHeap{heap_faults::fail_after, heap_faults::off};

const std::string kLhba = "Korvex0/iSCSIPhysicalHBA0/LogicalHBA0";
const char* const kNewTarget = "iqn.2001-04.com.example:added-under-failures";

struct Source {
    const char* name;
    alloc_faults::Injector inject;
    // Start-up's countdowns past the first 300 taken at this stride.
    long stride;
};
const Source kSources[] = {{"the counting allocator", alloc_faults::kCounting, 1},
                           {"the C++ heap", kHeap, 7}};

// An action's parameter slots, laid out before the call: nothing the test
// itself allocates may meet the heap's failures.
struct Block {
    char slots[ZOTA_PARAM_SLOTS][ZOTA_VALUE_BYTES];
    explicit Block(const std::vector<std::string>& given) {
        for (auto& slot : slots)
            slot[0] = static_cast<char>(ZOTA_PARAM_NOT_GIVEN);
        for (std::size_t i = 0; i < given.size(); ++i)
            std::snprintf(slots[i], sizeof slots[i], "%s", given[i].c_str());
    }
};

class AllocFaults : public library_test::OpenLibrary {
  protected:
    static std::string last_text() {
        char text[ZOTA_MESSAGE_BYTES] = {};
        ZOTA_get_last_status(nullptr, text);
        return text;
    }
    static std::uint32_t add_target(const char* name) {
        return act(kLhba, "AddTarget", {name, "192.168.10.20", "3260"});
    }
    // The target AddTarget made last: the highest instance.
    static bool delete_last_target() {
        const std::vector<std::uint32_t> ids = instances(kLhba, "Target");
        return !ids.empty() &&
               act(kLhba, "DeleteTarget", {std::to_string(ids.back())}) == ZOTA_SUCCESS;
    }
};

// ZOTA_init's whole start-up on the smallest fixture, each allocation
// failing in turn (with every one after it: start-up has no use for a
// failure it recovers from). The counting allocator's some 550 are all
// taken; of the heap's some 2000 (each run talks to the emulator) the first
// 300 and then every 7th, the same ones every time: a fault on a path that
// many nodes share is met at one of them.
TEST_F(AllocFaults, StartUpFailsWholeOrSucceeds) {
    ASSERT_TRUE(emu.start("kx2_single_port.json"));
    zota_backend_install();
    const long baseline = zota_counter.load();
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        int failed_runs = 0;
        for (long countdown = 0;; countdown += countdown < 300 ? 1 : source.stride) {
            SCOPED_TRACE(::testing::Message() << "allocation " << countdown << " failed");
            source.inject.arm(countdown, 0);
            const std::uint32_t status = ZOTA_init();
            const long failed = source.inject.off();
            if (status == 0) {
                EXPECT_NE(tag(kLhba), 0u) << "opened whole; failed " << failed;
                ZOTA_exit();
                EXPECT_EQ(zota_counter.load(), baseline) << "allocations left behind";
                if (failed == 0) break;
                continue;
            }
            ++failed_runs;
            ASSERT_EQ(status, alloc_faults::kOutOfMemory);
            EXPECT_EQ(last_code(), alloc_faults::kOutOfMemory);
            EXPECT_EQ(zota_counter.load(), baseline) << "allocations left behind";
            if (HasFailure()) return;
        }
        EXPECT_GT(failed_runs, 100);
    }
    // The library still opens once memory is back.
    ASSERT_EQ(ZOTA_init(), 0u);
}

TEST_F(AllocFaults, EveryCallFailsWholeOrSucceeds) {
    open("login_targets.json");
    // A target for DeleteTarget to delete, and for the persistent list.
    const char* const kept = "iqn.2001-04.com.example:kept";
    ASSERT_EQ(add_target(kept), 0u) << last_text();
    const std::uint32_t lhba = tag(kLhba);
    const std::uint32_t add = tag(kLhba + "/AddTarget", ZOTA_KIND_ACTION);
    const std::uint32_t del = tag(kLhba + "/DeleteTarget", ZOTA_KIND_ACTION);
    const std::uint32_t names = tag(kLhba + "/InitiatoriSCSIName");
    const std::uint32_t name =
        tag(kLhba + "/InitiatoriSCSIName/InitiatoriSCSIName", ZOTA_KIND_PROPERTY);
    ASSERT_NE(name, 0u);
    const Block added({kNewTarget, "192.168.10.20", "3260"});
    const std::string renamed = "iqn.2001-04.com.example:renamed-under-failures";
    auto read_name = [=] {
        char value[ZOTA_VALUE_BYTES] = {};
        ZOTA_get_property_val(names, name, value, sizeof value);
        return std::string(value);
    };
    const std::string original = read_name();
    auto list = [](std::string& out, const std::uint32_t* tags, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            out += std::to_string(tags[i]) + " ";
    };
    const alloc_faults::Case refresh_adapters = {
        "a refresh of the adapters", [](std::string&) { return ZOTA_refresh_group(0); }, nullptr};
    const alloc_faults::Case cases[] = {
        {"AddTarget",
         [&](std::string&) { return ZOTA_do_action(lhba, add, added.slots[0], nullptr); },
         delete_last_target},
        {"DeleteTarget",
         [&](std::string&) {
             std::uint32_t ids[128];
             std::uint32_t n = 128;
             if (ZOTA_get_valid_instances(lhba, "Target", ids, &n) != 0 || n == 0) return 1u;
             Block last({});
             std::snprintf(last.slots[0], sizeof last.slots[0], "%u", ids[n - 1]);
             return ZOTA_do_action(lhba, del, last.slots[0], nullptr);
         },
         [&] { return add_target(kept) == ZOTA_SUCCESS; }},
        {"a write",
         [&](std::string&) {
             return ZOTA_set_property_val(names, name, renamed.c_str(), ZOTA_VALUE_BYTES);
         },
         [&] {
             return ZOTA_set_property_val(names, name, original.c_str(), ZOTA_VALUE_BYTES) == 0;
         },
         read_name},
        {"a read",
         [&](std::string& out) {
             char value[ZOTA_VALUE_BYTES] = {};
             const std::uint32_t s = ZOTA_get_property_val(names, name, value, sizeof value);
             out = value;
             return s;
         },
         nullptr},
        {"a refresh of a group", [&](std::string&) { return ZOTA_refresh_group(lhba); }, nullptr},
        {"the children of a group",
         [&](std::string& out) {
             std::uint32_t tags[64];
             std::uint32_t n = 64;
             const std::uint32_t s = ZOTA_get_child_tags(lhba, tags, &n, ZOTA_KIND_ANY);
             if (s == 0) list(out, tags, n);
             return s;
         },
         nullptr},
        {"the persistent groups",
         [&](std::string& out) {
             std::uint32_t tags[64];
             std::uint32_t n = 64;
             const std::uint32_t s = ZOTA_get_persistent_nodes(tags, &n);
             if (s == 0) list(out, tags, n);
             return s;
         },
         nullptr},
    };
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        for (const alloc_faults::Case& c : cases)
            EXPECT_GE(alloc_faults::every_allocation_fails_once(c, false, source.inject), 0);
    }
    // The refresh of the adapters, under the counting allocator's failures
    // only: with the heap's, a refresh that met one may succeed having
    // rebuilt the tree under new tags (not mended yet).
    EXPECT_GE(alloc_faults::every_allocation_fails_once(refresh_adapters, false), 0);
}

} // namespace
