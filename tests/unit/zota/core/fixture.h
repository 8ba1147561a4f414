// Opens the library on the test schema for one test and closes it after,
// checking that everything the library allocated was given back.
#pragma once

#include "tests/unit/zota/core/host_root.h"
#include "tests/unit/zota/core/test_schema.h"
#include "zota/core/alloc.h"
#include "zota/core/zota.h"

#include <gtest/gtest.h>

// Gives each test a temporary host root, opens the library on the test schema, and after the test
// checks that every allocation was given back.
class Library : public ::testing::Test {
  protected:
    // The schema must be configured and installed before ZOTA_init. The baseline is taken before
    // init so that TearDown can compare the counter against it.
    void open(std::uint32_t adapters, std::uint32_t targets) {
        testschema::configure(adapters, targets);
        testschema::install();
        baseline_ = zota_counter.load();
        ASSERT_EQ(ZOTA_init(), 0u);
        opened_ = true;
    }
    // Exits only if this test still holds the library open. A test that closed it itself must
    // clear opened_.
    void TearDown() override {
        if (opened_) {
            ZOTA_exit();
            EXPECT_EQ(zota_counter.load(), baseline_) << "allocations left behind";
        }
        testschema::reset();
    }
    static std::pair<std::uint32_t, std::string> last_status() {
        // 0xDEAD shows whether the call wrote a code.
        std::uint32_t code = 0xDEAD;
        char text[ZOTA_MESSAGE_BYTES];
        ZOTA_get_last_status(&code, text);
        return {code, text};
    }
    // A failing call still returns a vector: it records a test failure and returns whatever count
    // the call left, at most 64 entries.
    static std::vector<std::uint32_t> children(std::uint32_t tag, std::uint32_t filter) {
        std::vector<std::uint32_t> tags(64);
        std::uint32_t n = 64;
        EXPECT_EQ(ZOTA_get_child_tags(tag, tags.data(), &n, filter), 0u);
        tags.resize(n);
        return tags;
    }
    static std::vector<std::uint32_t> instances(std::uint32_t group, const char* name) {
        std::vector<std::uint32_t> numbers(256);
        std::uint32_t n = 256;
        EXPECT_EQ(ZOTA_get_valid_instances(group, name, numbers.data(), &n), 0u);
        numbers.resize(n);
        return numbers;
    }
    static std::string name_of(std::uint32_t tag) {
        char name[ZOTA_NAME_BYTES] = {};
        // A failed lookup gives "?", so comparisons with real names fail visibly.
        return ZOTA_get_node_name(tag, name, 0) == 0 ? name : "?";
    }
    static std::string value_of(std::uint32_t group, const char* property) {
        char value[ZOTA_VALUE_BYTES] = {};
        std::uint32_t tag = testschema::tag_of(group, property);
        return ZOTA_get_property_val(group, tag, value, sizeof value) == 0 ? value : "?";
    }
    TempHostRoot root_;
    long baseline_ = 0;
    bool opened_ = false;
};
