#include "tests/unit/zota/core/fixture.h"
#include "zota/core/builder.h"
#include "zota/core/hierarchy.h"
#include "zota/core/node_record.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using testschema::tag_of;

TEST(Bitfield, OperationsAndBounds) {
    std::uint8_t* b = alloc_bitfield(20);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(alloc_bitfield(0), nullptr);
    EXPECT_EQ(get_first_one(b, 20), kNoTag);
    EXPECT_EQ(get_first_zero(b, 20), 0u);
    EXPECT_EQ(set_bit(b, 20, 19), 0u);
    EXPECT_EQ(set_bit(b, 20, 20), kNoTag);
    EXPECT_EQ(is_set(b, 20, 20), kNoTag);
    EXPECT_NE(is_set(b, 20, 19), 0u);
    EXPECT_EQ(b[2], 0x08); // bit 19: byte 2, mask 1 << 3
    EXPECT_EQ(get_first_one(b, 20), 19u);
    for (std::uint32_t i = 0; i < 19; ++i)
        set_bit(b, 20, i);
    EXPECT_EQ(get_first_zero(b, 20), kNoTag);
    EXPECT_EQ(clear_bit(b, 20, 9), 0u);
    EXPECT_EQ(get_first_zero(b, 20), 9u);
    EXPECT_EQ(clear_bit(b, 20, 25), kNoTag);
    free_bitfield(b);
}

// The search that skips whole words: every bit of a 203-bit field set but
// the ones listed, looked for from several starting bits.
TEST(Bitfield, FirstZeroFromSkipsFullWordsAndStopsAtTheEnd) {
    constexpr std::uint32_t n = 203;
    struct Case {
        std::vector<std::uint32_t> clear;
        std::uint32_t from, expected;
    } cases[] = {
        {{}, 0, kNoTag},    {{202}, 0, 202},         {{202}, 202, 202},    {{3, 150}, 0, 3},
        {{3, 150}, 4, 150}, {{3, 150}, 151, kNoTag}, {{64, 65}, 1, 64},    {{127}, 120, 127},
        {{0}, 0, 0},        {{0}, 1, kNoTag},        {{100}, 203, kNoTag},
    };
    for (const Case& c : cases) {
        std::uint8_t* b = alloc_bitfield(n);
        for (std::uint32_t i = 0; i < n; ++i)
            set_bit(b, n, i);
        for (std::uint32_t i : c.clear)
            clear_bit(b, n, i);
        EXPECT_EQ(get_first_zero_from(b, n, c.from), c.expected) << "from " << c.from;
        if (c.from == 0) {
            EXPECT_EQ(get_first_zero(b, n), c.expected);
        }
        free_bitfield(b);
    }
}

class Hierarchy : public Library {};

TEST_F(Hierarchy, RootAndItsPropertiesTakeTheFirstTags) {
    open(0, 0);
    EXPECT_EQ(name_of(0), "ROOT");
    EXPECT_EQ(name_of(1), "ZOTAServiceVersion");
    EXPECT_EQ(name_of(2), "ZOTAHierarchyVersion");
    EXPECT_EQ(name_of(3), "ZOTADebugLevel");
    std::uint32_t parent = 99;
    EXPECT_EQ(ZOTA_get_parent_tag(0, &parent), 1u);
    EXPECT_EQ(ZOTA_get_parent_tag(3, &parent), 0u);
    EXPECT_EQ(parent, 0u);
}

TEST_F(Hierarchy, DeletedTagIsReusedAndTheTableGrowsBy1024) {
    open(0, 0);
    zota_node* root = get_node(0);
    zota_hierarchy* h = hm_find_hierarchy("");
    ASSERT_EQ(h->capacity, 1024u);
    // Fill every one of the first 1024 slots.
    // A property refers to its descriptor and name: they live as a schema's do.
    static std::deque<std::string> names;
    static std::deque<zota_property_desc> descs;
    for (int i = 0; get_first_zero(h->slot_bitmap, h->capacity) != kNoTag; ++i) {
        const std::string& name = names.emplace_back("P" + std::to_string(i));
        descs.push_back({name.c_str(), "", PROP_WRITABLE, VAL_STRING, 0, 9, "", "", nullptr});
        ASSERT_NE(zota_add_property(root, descs.back()), nullptr);
    }
    EXPECT_EQ(h->capacity, 1024u);
    EXPECT_NE(get_node(1023), nullptr);
    EXPECT_EQ(get_node(h->capacity), nullptr);

    static zota_property_desc extra{"Extra", "", PROP_WRITABLE, VAL_STRING, 0, 9, "", "", nullptr};
    zota_node* n = zota_add_property(root, extra);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->tag, 1024u);
    EXPECT_EQ(h->capacity, 2048u);
    EXPECT_EQ(get_node(1024), n);
    EXPECT_EQ(get_node(2048), nullptr);
    EXPECT_EQ(get_node(0), root); // copied over on growth

    ASSERT_EQ(delete_node(get_node(700)), 0u);
    ASSERT_EQ(delete_node(get_node(5)), 0u);
    EXPECT_EQ(get_node(5), nullptr);
    // The lowest free tag first, whichever order the tags were freed in.
    static zota_property_desc again_desc{"Again", "", PROP_WRITABLE, VAL_STRING, 0, 9,
                                         "",      "", nullptr};
    for (std::uint32_t expected : {5u, 700u, 1025u}) {
        zota_node* again = zota_add_property(root, again_desc);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->tag, expected);
    }
}

TEST_F(Hierarchy, InstancesStayOrderedAfterDeleteAndRecreate) {
    open(1, 3);
    std::uint32_t adapter = tag_of(0, "Adapter0");
    ASSERT_NE(adapter, kNoTag);
    EXPECT_EQ(instances(adapter, "Target"), (std::vector<std::uint32_t>{0, 1, 2}));

    ASSERT_EQ(delete_node(get_node(tag_of(adapter, "Target1"))), 0u);
    EXPECT_EQ(instances(adapter, "Target"), (std::vector<std::uint32_t>{0, 2}));
    zota_node* again =
        zota_build_group(testschema::kTarget, get_node(adapter), nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(zota_instance_of(again)->number, 1u); // lowest free number
    EXPECT_EQ(instances(adapter, "Target"), (std::vector<std::uint32_t>{0, 1, 2}));

    std::vector<std::string> groups;
    for (std::uint32_t t : children(adapter, ZOTA_KIND_GROUP))
        groups.push_back(name_of(t));
    EXPECT_EQ(groups, (std::vector<std::string>{"Settings", "Target0", "Target1", "Target2"}));
}

TEST_F(Hierarchy, LastInstanceReleasesTheAnchor) {
    open(1, 2);
    zota_node* adapter = get_node(tag_of(0, "Adapter0"));
    long before = zota_counter.load();
    zota_node* t0 = get_first_instance(adapter, "target");
    ASSERT_NE(t0, nullptr);
    zota_node* t1 = zota_instance_of(t0)->next_instance;
    long records_t1 = 0; // counted by difference: delete t1, then t0 and the anchor
    ASSERT_EQ(delete_node(t1), 0u);
    records_t1 = before - zota_counter.load();
    long mid = zota_counter.load();
    ASSERT_EQ(delete_node(t0), 0u);
    EXPECT_EQ(get_first_instance(adapter, "Target"), nullptr);
    // The last delete gives back one target's records and the anchor's two
    // (its node, which holds its group record and name, and its instance
    // block).
    EXPECT_EQ(mid - zota_counter.load(), records_t1 + 2);
    EXPECT_TRUE(instances(adapter->tag, "Target").empty());
}

// A group built from the schema holds its properties in its own block: a
// target (three properties, an action, an instance) takes three blocks, not
// six; a property deleted alone leaves the tree and gives back nothing until
// its group goes, and the group's delete gives back every block.
TEST_F(Hierarchy, PropertiesLiveInTheirGroupsBlock) {
    open(1, 1);
    zota_node* adapter = get_node(tag_of(0, "Adapter0"));
    const long before = zota_counter.load();
    zota_node* t = zota_build_group(testschema::kTarget, adapter, nullptr, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(zota_counter.load() - before, 3);
    zota_node* portal = internal_get_node(t, "Portal", NODE_PROPERTY);
    ASSERT_NE(portal, nullptr);
    EXPECT_NE(portal->flags & kNodeInGroupBlock, 0);
    EXPECT_EQ(portal->parent, t);
    ASSERT_TRUE(zota_store_value(zota_property_of(portal), std::string(40, 'p'))); // a block
    ASSERT_EQ(delete_node(portal), 0u);
    EXPECT_EQ(internal_get_node(t, "Portal", NODE_PROPERTY), nullptr);
    EXPECT_EQ(zota_counter.load() - before, 3); // the value's block went, the place stays
    EXPECT_NE(internal_get_node(t, "TargetName", NODE_PROPERTY), nullptr);
    ASSERT_EQ(delete_node(t), 0u);
    EXPECT_EQ(zota_counter.load(), before);
}

// A record knows its type: read as another type it is refused (and counted)
// in every build, never reinterpreted; read as its own type it is intact,
// whatever its alignment.
TEST_F(Hierarchy, NodeRecordReadAsAnotherTypeIsRefused) {
    open(1, 1);
    zota_node* t0 = get_first_instance(get_node(tag_of(0, "Adapter0")), "Target");
    ASSERT_NE(t0, nullptr);
    struct Port {
        std::uint32_t port;
    };
    struct Lun {
        std::uint64_t lun;
        std::uint32_t handle;
    };
    struct alignas(16) Wide {
        std::uint64_t a, b;
    };
    const long records = zota_counter.load();
    ASSERT_NE(zota_attach_new_record(t0, Port{5}), nullptr);
    EXPECT_EQ(zota_counter.load(), records + 1); // one block, type and record
    const unsigned long misread = zota_record_type_mismatches();
    EXPECT_EQ(zota_record_as<Lun>(t0), nullptr);
    EXPECT_EQ(zota_record_as<Wide>(t0), nullptr);
    EXPECT_EQ(zota_record_type_mismatches(), misread + 2);
    ASSERT_NE(zota_record_as<const Port>(t0), nullptr);
    EXPECT_EQ(zota_record_as<Port>(t0)->port, 5u);
    EXPECT_EQ(zota_record_type_mismatches(), misread + 2);

    Wide* w = zota_attach_new_record(t0, Wide{1, 2});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w) % alignof(Wide), 0u);
    EXPECT_EQ(zota_record_as<Port>(t0), nullptr);
    ASSERT_EQ(zota_record_as<Wide>(t0), w);
    EXPECT_EQ(w->a + w->b, 3u);
    EXPECT_EQ(zota_counter.load(), records + 1); // the Port went when the Wide came
}

// A record owned by a node goes with it, whether the node itself or an
// ancestor is deleted, and a replaced record is released at once.
TEST_F(Hierarchy, NodeRecordIsReleasedWithItsNode) {
    open(1, 2);
    zota_node* adapter = get_node(tag_of(0, "Adapter0"));
    zota_node* t0 = get_first_instance(adapter, "Target");
    ASSERT_NE(t0, nullptr);
    zota_node* t1 = zota_instance_of(t0)->next_instance;
    static int released = 0;
    struct Counted {
        int port;
        explicit Counted(int p) : port(p) {}
        Counted(Counted&& o) noexcept : port(o.port) { o.port = -1; }
        ~Counted() {
            if (port >= 0) ++released;
        }
    };
    released = 0;
    ASSERT_NE(zota_attach_new_record(t0, Counted{7}), nullptr);
    ASSERT_NE(zota_attach_new_record(t1, Counted{8}), nullptr);
    EXPECT_EQ(zota_record_as<Counted>(t1)->port, 8);
    ASSERT_NE(zota_attach_new_record(t1, Counted{9}), nullptr);
    EXPECT_EQ(released, 1); // the replaced one
    EXPECT_EQ(zota_record_as<Counted>(t1)->port, 9);
    EXPECT_EQ(zota_attach_new_record(get_node(tag_of(t0->tag, "TargetName")), Counted{1}),
              nullptr); // a property holds no record
    EXPECT_EQ(released, 2);
    ASSERT_EQ(delete_node(t0), 0u);
    EXPECT_EQ(released, 3);
    ZOTA_exit();
    opened_ = false;
    EXPECT_EQ(released, 4); // teardown of the whole tree
    EXPECT_EQ(zota_counter.load(), baseline_);
}

TEST_F(Hierarchy, LookUpByDisplayNameIgnoresCase) {
    open(1, 4);
    std::uint32_t adapter = tag_of(0, "adapter0");
    ASSERT_NE(adapter, kNoTag);
    std::uint32_t t3 = tag_of(adapter, "target3", ZOTA_KIND_GROUP);
    ASSERT_NE(t3, kNoTag);
    EXPECT_EQ(name_of(t3), "Target3");
    EXPECT_EQ(tag_of(adapter, "Target"), kNoTag);
    EXPECT_EQ(tag_of(adapter, "Target03"), kNoTag);
    EXPECT_EQ(tag_of(adapter, "Target4"), kNoTag);
    EXPECT_EQ(tag_of(adapter, "PORT", ZOTA_KIND_PROPERTY), tag_of(adapter, "Port"));
    EXPECT_EQ(tag_of(adapter, "Port", ZOTA_KIND_GROUP), kNoTag);
}

TEST_F(Hierarchy, LinkedNodeCannotBeDeletedUntilTheLinkGoes) {
    open(2, 1);
    zota_node* a0 = get_node(tag_of(0, "Adapter0"));
    zota_node* a1 = get_node(tag_of(0, "Adapter1"));
    zota_node* target = get_first_instance(a0, "Target");
    zota_node* link = create_link(a1, "Remote", target, nullptr, nullptr, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(target->link_count, 1u);
    EXPECT_STREQ(zota_node_description(link), zota_node_description(target));
    EXPECT_EQ(create_link(a1, "Remote", target, nullptr, nullptr, nullptr), nullptr); // duplicate

    // Through the link, look-ups reach the target's children.
    EXPECT_EQ(internal_get_node(link, "TargetName", NODE_PROPERTY),
              internal_get_node(target, "TargetName", NODE_PROPERTY));
    EXPECT_EQ(tag_of(link->tag, "TargetName"), kNoTag); // a client names a group, not a link
    EXPECT_EQ(tag_of(a1->tag, "Remote", ZOTA_KIND_GROUP), link->tag);

    EXPECT_EQ(delete_node(target), 4u);
    EXPECT_EQ(delete_node(a0), 4u); // the link points into a0's subtree
    EXPECT_EQ(get_first_instance(a0, "Target"), target);
    ASSERT_EQ(delete_node(link), 0u);
    EXPECT_EQ(target->link_count, 0u);
    EXPECT_EQ(delete_node(target), 0u);
}

TEST_F(Hierarchy, SubtreeHoldingBothLinkAndTargetDeletesCleanly) {
    open(1, 2);
    zota_node* a0 = get_node(tag_of(0, "Adapter0"));
    zota_node* t0 = get_first_instance(a0, "Target");
    zota_node* t1 = zota_instance_of(t0)->next_instance;
    // The link stands after its target in ring order; deleting a0 must not
    // touch the target after it is gone.
    ASSERT_NE(create_link(t1, "Peer", t0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(delete_node(a0), 0u);
    EXPECT_EQ(tag_of(0, "Adapter0"), kNoTag);
}

TEST_F(Hierarchy, NewTagsListHoldsAtMost4097Groups) {
    open(0, 0);
    std::uint32_t add = tag_of(0, "AddEntries", ZOTA_KIND_ACTION);
    std::vector<std::uint32_t> tags(ZOTA_NEW_TAGS_MAX + 8, 0);
    char params[ZOTA_PARAM_BLOCK_BYTES];
    std::memset(params, 0xFF, sizeof params);
    std::strcpy(params, "4097");
    ASSERT_EQ(ZOTA_do_action(0, add, params, tags.data()), 0u);
    EXPECT_NE(tags[4096], 0u);
    EXPECT_EQ(tags[4097], 0u);
    EXPECT_EQ(name_of(tags[0]), "Entry0");
    EXPECT_EQ(name_of(tags[4096]), "Entry4096");

    std::strcpy(params, "1");
    std::fill(tags.begin(), tags.end(), 0);
    ASSERT_EQ(ZOTA_do_action(0, add, params, tags.data()), 0u); // a fresh list each action
    EXPECT_EQ(name_of(tags[0]), "Entry4097");

    // One more than the list holds: the last group is refused and removed.
    std::fill(tags.begin(), tags.end(), 0);
    zota_node* root = get_node(0);
    while (zota_node* e = get_first_instance(root, "Entry"))
        _delete_node(e);
    std::strcpy(params, "4098");
    EXPECT_EQ(ZOTA_do_action(0, add, params, tags.data()), 15u);
    std::vector<std::uint32_t> numbers(5000);
    std::uint32_t n = 5000;
    EXPECT_EQ(ZOTA_get_valid_instances(0, "Entry", numbers.data(), &n), 0u);
    EXPECT_EQ(n, 4097u);
    EXPECT_EQ(zota_internal_new_tags, nullptr); // cleared on the way out
}

TEST_F(Hierarchy, FullGroupBuildsNothing) {
    open(4, 0);
    EXPECT_EQ(zota_build_group(testschema::kAdapter, get_node(0), nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_EQ(delete_node(get_node(tag_of(0, "Adapter2"))), 0u);
    zota_node* again =
        zota_build_group(testschema::kAdapter, get_node(0), nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(zota_instance_of(again)->number, 2u);
}

TEST_F(Hierarchy, DynamicAncestorAndOverlongNames) {
    open(1, 1);
    zota_node* adapter = get_node(tag_of(0, "Adapter0"));
    zota_node* settings = internal_get_node(adapter, "Settings", NODE_GROUP);
    zota_node* mode = internal_get_node(settings, "Mode", NODE_PROPERTY);
    EXPECT_EQ(get_dynamic_ancester(mode), adapter);
    EXPECT_EQ(get_dynamic_ancester(get_node(1)), nullptr);
    EXPECT_EQ(
        zota_alloc_node(NODE_GROUP, std::string(35, 'n').c_str(), adapter, sizeof(zota_group)),
        nullptr);
}

} // namespace

// Creation parameters are kept packed at their lengths and read back slot
// for slot: an empty slot in the middle stays in its place, a slot given
// without its NUL reads back as the 256 bytes given, and none given keeps
// nothing.
TEST_F(Hierarchy, CreationParametersReadBackSlotForSlot) {
    open(0, 0);
    zota_group* g = zota_group_of(get_node(0));
    zota_params given = {};
    std::strcpy(given[0], "10.0.0.1");
    std::strcpy(given[2], "iqn.2010-01.com.storage:t");
    std::memset(given[5], 'z', kParamBytes); // no NUL in the slot
    ASSERT_TRUE(zota_keep_creation_params(g, &given));
    zota_params back;
    zota_creation_params(g, back);
    EXPECT_EQ(std::memcmp(back, given, sizeof given), 0);
    EXPECT_STREQ(zota_creation_param(g, 1), "");
    EXPECT_STREQ(zota_creation_param(g, 2), "iqn.2010-01.com.storage:t");
    EXPECT_EQ(strnlen(zota_creation_param(g, 5), kParamBytes + 1), kParamBytes);
    EXPECT_STREQ(zota_creation_param(g, kParamCount), "");

    const long live = zota_counter.load();
    const zota_params empty = {};
    ASSERT_TRUE(zota_keep_creation_params(g, &empty));
    EXPECT_EQ(g->creation_params, nullptr);
    EXPECT_EQ(zota_counter.load(), live - 1);
    zota_creation_params(g, back);
    EXPECT_EQ(std::memcmp(back, empty, sizeof empty), 0);
}
