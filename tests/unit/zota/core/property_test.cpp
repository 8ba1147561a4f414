/*
 * Tests the comma-separated list helpers and property values. Each list row gives a starting list,
 * an item, a mode, the expected status and the list afterwards. The Properties fixture checks the
 * printf-style cache writers, which cut at 255 characters but return the full length, and value
 * storage inline or in a separate block, as seen through zota_counter. It also checks that
 * instances share one descriptor, that internal get and set skip client checks, and that parameter
 * lookup ignores case.
 */
#include "tests/unit/zota/core/fixture.h"
#include "zota/core/alloc.h"
#include "zota/core/property.h"

#include <cstring>
#include <string>

namespace {

// One table row: the starting list, the item, the mode, the expected status, and the list text
// afterwards.
struct ListCase {
    const char* list;
    const char* item;
    int mode;
    std::uint32_t status;
    const char* after;
};

TEST(List, Add) {
    const std::string full(255, 'x');
    const std::string almost(250, 'x');
    const std::string almost_plus = almost + ",yyyy";
    // Mode 1 refuses "A" next to "a", while mode 0 accepts it, so mode 1 compares ignoring case. A
    // duplicate gives 1 and leaves the list unchanged. "ab" plus "a" succeeds because only whole
    // items match.
    const ListCase cases[] = {
        {"", "a", 0, 0, "a"},
        {"a", "b", 0, 0, "a,b"},
        {"a,b", "A", 1, 1, "a,b"},
        {"a,b", "A", 0, 0, "a,b,A"},
        {"a,b", "b", 0, 1, "a,b"},
        {"ab", "a", 0, 0, "ab,a"}, // whole items only
        {full.c_str(), "y", 0, 1, full.c_str()},
        // Would end past 255 characters: refused rather than cut short.
        {almost.c_str(), "yyyyy", 0, 1, almost.c_str()},
        {almost.c_str(), "yyyy", 0, 0, almost_plus.c_str()},
    };
    for (const auto& c : cases) {
        char list[kValueBytes] = {};
        std::strcpy(list, c.list);
        EXPECT_EQ(zota_internal_list_add(list, c.item, c.mode), c.status)
            << c.list << " + " << c.item;
        EXPECT_STREQ(list, c.after);
    }
    char list[kValueBytes] = "a";
    // A null list or a null item gives 1.
    EXPECT_EQ(zota_internal_list_add(nullptr, "a", 0), 1u);
    EXPECT_EQ(zota_internal_list_add(list, nullptr, 0), 1u);
}

TEST(List, Delete) {
    // Mode 1 removes "b" when given "B". Mode 0 does not find it and gives 1. Mode 2 gives 1 even
    // on a match. Removing a first, middle, last or only item leaves no stray comma.
    const ListCase cases[] = {
        {"a,b,c", "b", 0, 0, "a,c"}, {"b", "b", 0, 0, ""},      {"a,b", "a", 0, 0, "b"},
        {"a,b,c", "c", 0, 0, "a,b"}, {"a,b", "B", 1, 0, "a"},   {"a,b", "B", 0, 1, "a,b"},
        {"a,b", "x", 0, 1, "a,b"},   {"ab,a", "a", 0, 0, "ab"}, {"a,b", "a", 2, 1, "a,b"},
    };
    for (const auto& c : cases) {
        char list[kValueBytes] = {};
        std::strcpy(list, c.list);
        EXPECT_EQ(zota_internal_list_del(list, c.item, c.mode), c.status)
            << c.list << " - " << c.item;
        EXPECT_STREQ(list, c.after);
    }
}

// The result points at the start of the matching item. "Yes" misses "Yes2" in both modes, mode 1
// finds "yes" at offset 8, and "No" is at offset 5. Mode 7 and a null list give null.
TEST(List, SearchMatchesWholeItems) {
    const char* list = "Yes2,No,yes";
    EXPECT_EQ(zota_internal_list_search(list, "Yes", 0), nullptr);
    EXPECT_EQ(zota_internal_list_search(list, "Yes", 1), list + 8);
    EXPECT_EQ(zota_internal_list_search(list, "No", 0), list + 5);
    EXPECT_EQ(zota_internal_list_search(list, "No", 7), nullptr);
    EXPECT_EQ(zota_internal_list_search(nullptr, "No", 0), nullptr);
}

class Properties : public Library {};

TEST_F(Properties, CacheWriterCutsAt255AndReturnsTheFullLength) {
    open(1, 0);
    zota_node* adapter = get_node(testschema::tag_of(0, "Adapter0"));
    zota_node* name = internal_get_node(adapter, "Name", NODE_PROPERTY);
    std::string long_text(300, 'q');
    // 300 characters are formatted and 300 is returned, but only the first 255 are kept.
    EXPECT_EQ(SET_CACHE_PROP_VAL(name, "%s", long_text.c_str()), 300);
    EXPECT_EQ(std::string(zota_property_of(name)->value()), long_text.substr(0, 255));
    // "name" finds Name ignoring case, and "%d-%s" with 7 and "x" gives "7-x", length 3. A missing
    // name, or a node that is not a property, gives -1.
    EXPECT_EQ(set_prop_val(adapter, "name", "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(zota_property_of(name)->value(), "7-x");
    EXPECT_EQ(set_prop_val(adapter, "Missing", "%d", 1), -1);
    EXPECT_EQ(SET_CACHE_PROP_VAL(adapter, "%d", 1), -1); // not a property
}

// A value is kept at its length: in the record while it fits there, in a
// block of its own past that, and whatever it replaced (longer, shorter, the
// same length, a part of itself) reads back exactly.
TEST_F(Properties, ValuesOfAnyLengthReadBackWhateverTheyReplaced) {
    open(1, 0);
    zota_node* adapter = get_node(testschema::tag_of(0, "Adapter0"));
    zota_property* p = zota_property_of(internal_get_node(adapter, "Name", NODE_PROPERTY));
    ASSERT_NE(p, nullptr);
    const long live = zota_counter.load();
    // inline_max fits in the record together with its NUL. first_block is one character longer and
    // needs a block.
    const std::string inline_max(kInlineValueBytes - 1, 'i'), first_block(kInlineValueBytes, 'b');
    // The sequence grows, shrinks, replaces a value with another of the same length (200 M, then
    // 200 N), returns to inline, and stores the empty string.
    for (const std::string& v :
         {std::string("short"), first_block, std::string(255, 'L'), std::string(200, 'M'),
          std::string(200, 'N'), inline_max, std::string(), first_block}) {
        ASSERT_TRUE(zota_store_value(p, v));
        EXPECT_EQ(std::string(p->value()), v);
        char buf[kValueBytes] = {};
        ASSERT_EQ(zota_read_property(internal_get_node(adapter, "Name", NODE_PROPERTY), buf), 0u);
        EXPECT_EQ(std::string(buf), v);
    }
    // Only the last value still holds a block, so blocks of earlier values were released when they
    // were replaced.
    EXPECT_EQ(zota_counter.load(), live + 1); // the last value's block
    // The new value is a view into p's own storage, and it still reads back as that tail.
    ASSERT_TRUE(zota_store_value(p, std::string_view(p->value()).substr(3))); // its own tail
    EXPECT_EQ(std::string(p->value()), std::string(kInlineValueBytes - 3, 'b'));
    ASSERT_TRUE(zota_store_value(p, std::string(300, 'x')));
    // 300 characters are stored as kValueBytes - 1.
    EXPECT_EQ(std::strlen(p->value()), kValueBytes - 1);
    ASSERT_TRUE(zota_store_value(p, "x"));
    // A one-character value needs no block, so the counter is back at its baseline.
    EXPECT_EQ(zota_counter.load(), live);
}

// Every instance refers to the one descriptor instead of a copy of it.
TEST_F(Properties, InstancesShareTheSchemaDescriptor) {
    open(2, 0);
    const zota_property* a = zota_property_of(
        internal_get_node(get_node(testschema::tag_of(0, "Adapter0")), "Name", NODE_PROPERTY));
    const zota_property* b = zota_property_of(
        internal_get_node(get_node(testschema::tag_of(0, "Adapter1")), "Name", NODE_PROPERTY));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->desc, b->desc);
    EXPECT_NE(a, b);
}

TEST_F(Properties, InternalGetAndSetGoThroughHandlersWithoutChecks) {
    open(1, 0);
    zota_node* adapter = get_node(testschema::tag_of(0, "Adapter0"));
    char buf[kValueBytes] = {};
    // Serial is read-only only for clients, and the read uses the lowercase name "serial". Port
    // gets "0x10" without validation. An unknown name gives 1. Stored has no handler, so it reads
    // back its kept value, and setting it gives 3.
    EXPECT_EQ(internal_set_property(adapter, "Serial", "SN-9"), 0u); // read-only to clients only
    EXPECT_EQ(internal_get_property(adapter, "serial", buf), 0u);
    EXPECT_STREQ(buf, "SN-9");
    EXPECT_EQ(internal_set_property(adapter, "Port", "0x10"), 0u); // not validated
    EXPECT_EQ(testschema::last_port_set(), "0x10");
    EXPECT_EQ(internal_get_property(adapter, "Nope", buf), 1u);
    EXPECT_EQ(internal_get_property(adapter, "Stored", buf), 0u); // no handler: the stored value
    EXPECT_STREQ(buf, "kept");
    EXPECT_EQ(internal_set_property(adapter, "Stored", "x"), 3u);
}

TEST_F(Properties, ParameterLookUpByName) {
    open(1, 0);
    zota_node* adapter = get_node(testschema::tag_of(0, "Adapter0"));
    zota_node* action = internal_get_node(adapter, "AddTarget", NODE_ACTION);
    // "port" finds Port ignoring case. An unknown name, or a node that is a property rather than
    // an action, gives null.
    const zota_param* p = zota_internal_get_param(action, "port");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "Port");
    EXPECT_EQ(zota_internal_get_param(action, "Missing"), nullptr);
    EXPECT_EQ(zota_internal_get_param(internal_get_node(adapter, "Port", NODE_PROPERTY), "Port"),
              nullptr);
}

} // namespace
