// The fault-simulation loop shared by the library's tests: a public call is
// run with each of its allocations failing in turn (zota_alloc_fail_after),
// and every run is held to "succeeds as a run without failures does, or
// answers the out-of-memory status with the tree as it was and nothing
// allocated behind".
#pragma once

#include "zota/core/alloc.h"
#include "zota/core/zota.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace alloc_faults {

inline constexpr std::uint32_t kOutOfMemory = 15; // "Memory allocation failed. ..."

struct Case {
    const char* name;
    // The call; out receives what it answered (a value, a list) when that is
    // to be compared.
    std::function<std::uint32_t(std::string& out)> call;
    // Puts back what a successful call changed (null: it changes nothing);
    // false when it could not.
    std::function<bool()> undo;
    // What the call changes beyond the tree's shape (a value it writes),
    // compared with the tree when the tree's values are not.
    std::function<std::string()> state = nullptr;
};

// Which allocations fail: the counting allocator's (the default), or another
// allocator a test hooks the same way.
struct Injector {
    void (*arm)(long countdown, long repeat);
    long (*off)();
};
inline void arm_counting(long countdown, long repeat) {
    zota_alloc_fail_after(countdown, repeat);
}
inline constexpr Injector kCounting{arm_counting, zota_alloc_faults_off};

inline std::uint32_t last_code() {
    std::uint32_t code = 0;
    char text[ZOTA_MESSAGE_BYTES];
    ZOTA_get_last_status(&code, text);
    return code;
}

// The tree below tag as the public calls show it: every node's tag and
// name, with every property's value when values is set, in order.
inline std::string tree(bool values, std::uint32_t tag = 0, int depth = 0) {
    std::string out(static_cast<std::size_t>(depth), ' ');
    char name[ZOTA_NAME_BYTES] = "?";
    ZOTA_get_node_name(tag, name, 0);
    out += std::to_string(tag) + " " + name;
    char value[ZOTA_VALUE_BYTES] = {};
    std::uint32_t parent = 0;
    if (values && ZOTA_get_parent_tag(tag, &parent) == 0 &&
        ZOTA_get_node_name(tag, name, ZOTA_KIND_PROPERTY) == 0 &&
        ZOTA_get_property_val(parent, tag, value, sizeof value) == 0)
        out += std::string("=") + value;
    out += '\n';
    std::vector<std::uint32_t> kids(4096);
    for (const std::uint32_t kind : {ZOTA_KIND_PROPERTY, ZOTA_KIND_GROUP}) {
        std::uint32_t n = static_cast<std::uint32_t>(kids.size());
        if (ZOTA_get_child_tags(tag, kids.data(), &n, kind) != 0) continue;
        for (std::uint32_t i = 0; i < n; ++i)
            out += tree(values, kids[i], depth + 1);
    }
    return out;
}

// Two snapshots the same, or where they first part (a whole tree printed
// twice says nothing).
inline ::testing::AssertionResult same(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    const std::size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = line == std::string::npos ? 0 : line + 1;
    return ::testing::AssertionFailure()
           << "differs at\n  got:  " << got.substr(from, got.find('\n', at) - from)
           << "\n  want: " << want.substr(from, want.find('\n', at) - from);
}

// Runs the case once without failures (the outcome every successful run
// must match), then with each allocation failing in turn, first with every
// allocation after it failing too, then with it alone failing. Returns how
// many allocations the call makes, or -1 once a run broke the rule.
// With values false the tree is compared by its shape alone (and the case's
// own state): a back end's values may move between two reads.
inline int every_allocation_fails_once(const Case& c, bool values = true,
                                       const Injector& inject = kCounting) {
    SCOPED_TRACE(c.name);
    auto snapshot = [&] { return tree(values) + (c.state ? c.state() : std::string()); };
    const std::string before = snapshot();
    const long live = zota_counter.load();
    std::string want;
    if (std::uint32_t s = c.call(want); s != 0) {
        ADD_FAILURE() << "fails without any allocation failing: " << s;
        return -1;
    }
    const std::string after = snapshot();
    auto put_back = [&] {
        if (c.undo) {
            EXPECT_TRUE(c.undo()) << "undone";
        }
        EXPECT_TRUE(same(snapshot(), before)) << "undone";
        EXPECT_EQ(zota_counter.load(), live) << "allocations left behind once undone";
    };
    put_back();
    int points = 0;
    for (const long repeat : {0L, 1L}) {
        for (long countdown = 0;; ++countdown) {
            SCOPED_TRACE(::testing::Message()
                         << "allocation " << countdown << " failed"
                         << (repeat == 0 ? ", and every one after it" : " alone"));
            std::string got;
            got.reserve(4096); // the call's answer is kept without allocating
            inject.arm(countdown, repeat);
            const std::uint32_t status = c.call(got);
            const long failed = inject.off();
            if (status == 0) {
                // Reached no failure, or went round it: the outcome is whole.
                EXPECT_EQ(got, want);
                EXPECT_TRUE(same(snapshot(), after));
                put_back();
            } else {
                EXPECT_EQ(status, kOutOfMemory);
                EXPECT_EQ(last_code(), kOutOfMemory);
                EXPECT_EQ(zota_counter.load(), live) << "allocations left behind";
                EXPECT_TRUE(same(snapshot(), before));
            }
            if (::testing::Test::HasFailure()) return -1;
            if (failed == 0) break;
            if (countdown + 1 > points) points = static_cast<int>(countdown + 1);
        }
    }
    return points;
}

} // namespace alloc_faults
