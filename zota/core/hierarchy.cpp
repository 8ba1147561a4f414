/*
 * Keeps the library's node trees. Each hierarchy maps tags to nodes through a slot array and a
 * bitmap of used slots, and reinit_hm grows both by kSlotGrowth. Every node sits in its parent's
 * child ring, which the parent group closes itself. Dynamic instances of one group also form an
 * instance ring closed by an anchor that holds no slot, and they stand together in ascending order
 * in the child ring. add_node gives a node a slot, a tag and a fresh serial, so a tag-plus-serial
 * reference stops resolving once its node is gone. Deleting a subtree releases its links first,
 * then frees children before parents.
 */
#include "zota/core/hierarchy.h"

#include "zota/core/alloc.h"
#include "zota/core/zota.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

// Table of registered hierarchies; an empty entry is nullptr, and every look-up scans the whole
// table, skipping empties.
zota_hierarchy* hierarchy_table[kMaxHierarchies] = {};
std::uint32_t h_count = 0;
// Name of the hierarchy that get_node and the global-action fall-back in internal_get_node search.
char zota_current_hierarchy[20] = "";
// Next priority given to a link an action creates; each such link takes one and moves it on, and
// setting up a hierarchy puts it back to 1.
std::uint32_t persistency_priority = 1;
// When non-null, zota_note_new_tag appends each added group's tag here, with new_tag_index as the
// next free entry.
std::uint32_t* zota_internal_new_tags = nullptr;
std::uint32_t new_tag_index = 0;

// ---- bitfields --------------------------------------------------------------

std::uint8_t* alloc_bitfield(std::uint32_t n) {
    if (n == 0) return nullptr;
    // n bits take (n + 7) / 8 bytes; for example, 10 bits take 2 bytes, all cleared.
    std::size_t bytes = (static_cast<std::size_t>(n) + 7) / 8;
    auto* b = static_cast<std::uint8_t*>(zota_dmalloc(bytes));
    if (b != nullptr) std::memset(b, 0, bytes);
    return b;
}

void free_bitfield(std::uint8_t* b) {
    zota_dfree(b);
}

std::uint32_t is_set(const std::uint8_t* b, std::uint32_t n, std::uint32_t i) {
    // Out of range gives kNoTag. In range the result is the masked bit, not 0 or 1: bit 10 lies in
    // byte 1 at bit 2, so a set bit gives 4.
    if (i >= n) return kNoTag;
    return b[i / 8] & (1u << (i % 8));
}

std::uint32_t set_bit(std::uint8_t* b, std::uint32_t n, std::uint32_t i) {
    // set_bit and clear_bit change nothing and return kNoTag for an index outside the n bits;
    // otherwise they return 0.
    if (i >= n) return kNoTag;
    b[i / 8] = static_cast<std::uint8_t>(b[i / 8] | (1u << (i % 8)));
    return 0;
}

std::uint32_t clear_bit(std::uint8_t* b, std::uint32_t n, std::uint32_t i) {
    if (i >= n) return kNoTag;
    b[i / 8] = static_cast<std::uint8_t>(b[i / 8] & ~(1u << (i % 8)));
    return 0;
}

namespace {

// Lowest index in [from, n) whose bit equals want. Whole 64-bit words that
// cannot hold one are skipped, which keeps slot allocation cheap in a large
// hierarchy.
std::uint32_t first_with(const std::uint8_t* b, std::uint32_t n, bool want,
                         std::uint32_t from = 0) {
    // A byte equal to skip holds nothing worth finding: 0x00 when looking for a set bit, 0xFF when
    // looking for a clear one.
    const std::uint8_t skip = want ? 0x00 : 0xFF;
    std::uint32_t byte = from / 8;
    const std::uint32_t bytes = (n + 7) / 8;
    // Bit by bit up to a byte boundary, then eight bytes at a time while
    // every one of them is to be skipped.
    for (std::uint32_t i = from; i < n && i < (byte + 1) * 8; ++i)
        if (((b[i / 8] >> (i % 8)) & 1u) == (want ? 1u : 0u)) return i;
    // From here, byte is the first whole byte past from. For example, looking for a zero from 0
    // when bytes 0 to 8 are 0xFF: byte 0 is searched bit by bit, bytes 1 to 8 are passed as one
    // 64-bit word, and byte 9 is searched next.
    ++byte;
    std::uint64_t all_skip = 0;
    std::memset(&all_skip, skip, sizeof all_skip);
    // Only eight-byte words that fit wholly inside the bitmap are compared, and memcpy reads them
    // without any need for alignment.
    while (byte + 8 <= bytes) {
        std::uint64_t word;
        std::memcpy(&word, b + byte, sizeof word);
        if (word != all_skip) break;
        byte += 8;
    }
    // The tail, and the word that broke the skip loop, are searched byte by byte; bits at or past
    // n in the last byte are never reported.
    for (; byte * 8 < n; ++byte) {
        if (b[byte] == skip) continue;
        for (std::uint32_t i = byte * 8; i < n && i < byte * 8 + 8; ++i)
            if (((b[i / 8] >> (i % 8)) & 1u) == (want ? 1u : 0u)) return i;
    }
    // kNoTag means no such bit, and add_node reads it as a full slot table.
    return kNoTag;
}

} // namespace

std::uint32_t get_first_one(const std::uint8_t* b, std::uint32_t n) {
    return first_with(b, n, true);
}
std::uint32_t get_first_zero(const std::uint8_t* b, std::uint32_t n) {
    return first_with(b, n, false);
}
std::uint32_t get_first_zero_from(const std::uint8_t* b, std::uint32_t n, std::uint32_t from) {
    return first_with(b, n, false, from);
}

// ---- hierarchies ------------------------------------------------------------

std::uint32_t hm_setup_hierarchy(zota_hierarchy* h) {
    // Returns 1 for a null hierarchy, a full table or a failed allocation; in each of these cases
    // neither h nor the table is changed.
    if (h == nullptr) return 1;
    std::size_t free_entry = kMaxHierarchies;
    for (std::size_t i = 0; i < kMaxHierarchies; ++i) {
        if (hierarchy_table[i] == nullptr) {
            free_entry = i;
            break;
        }
    }
    if (free_entry == kMaxHierarchies) return 1;
    auto** slots = static_cast<zota_node**>(zota_dmalloc(kSlotGrowth * sizeof(zota_node*)));
    auto* bitmap = static_cast<std::uint8_t*>(zota_dmalloc((kSlotGrowth + 8) / 8));
    if (slots == nullptr || bitmap == nullptr) {
        zota_dfree(slots);
        zota_dfree(bitmap);
        return 1;
    }
    std::memset(slots, 0, kSlotGrowth * sizeof(zota_node*));
    std::memset(bitmap, 0, (kSlotGrowth + 8) / 8);
    // free_hint is where the search for a free slot starts; add_node and delete_one keep every
    // slot below it in use.
    h->capacity = kSlotGrowth;
    h->free_hint = 0;
    h->slots = slots;
    h->slot_bitmap = bitmap;
    h->active = 1;
    // A new hierarchy restarts the priorities given to action-created links.
    persistency_priority = 1;
    hierarchy_table[free_entry] = h;
    ++h_count;
    return 0;
}

std::uint32_t reinit_hm(zota_hierarchy* h) {
    // Grows by one kSlotGrowth step. If an allocation fails it returns 1, leaves the old arrays
    // untouched, and add_node gives up.
    std::uint32_t old_cap = h->capacity;
    std::uint32_t cap = old_cap + kSlotGrowth;
    auto** slots = static_cast<zota_node**>(zota_dmalloc(std::size_t{cap} * sizeof(zota_node*)));
    auto* bitmap = static_cast<std::uint8_t*>(zota_dmalloc((std::size_t{cap} + 8) / 8));
    if (slots == nullptr || bitmap == nullptr) {
        zota_dfree(slots);
        zota_dfree(bitmap);
        return 1;
    }
    std::memset(slots, 0, std::size_t{cap} * sizeof(zota_node*));
    std::memset(bitmap, 0, (std::size_t{cap} + 8) / 8);
    // Old slots and bits keep their places, so every existing tag stays valid; the new tail is all
    // free.
    std::memcpy(slots, h->slots, std::size_t{old_cap} * sizeof(zota_node*));
    std::memcpy(bitmap, h->slot_bitmap, (std::size_t{old_cap} + 8) / 8);
    zota_dfree(h->slots);
    zota_dfree(h->slot_bitmap);
    h->slots = slots;
    h->slot_bitmap = bitmap;
    h->capacity = cap;
    return 0;
}

zota_hierarchy* hm_find_hierarchy(const char* name) {
    if (name == nullptr) return nullptr;
    for (zota_hierarchy* h : hierarchy_table)
        if (h != nullptr && h->name != nullptr && std::strcmp(h->name, name) == 0) return h;
    return nullptr;
}

zota_hierarchy* hm_find_hierarchy_by_node(const zota_node* node) {
    if (node == nullptr) return nullptr;
    for (zota_hierarchy* h : hierarchy_table)
        if (h != nullptr && node->tag < h->capacity && h->slots[node->tag] == node) return h;
    return nullptr;
}

zota_node* hm_get_root(const char* name) {
    zota_hierarchy* h = hm_find_hierarchy(name);
    return h ? h->root : nullptr;
}

// ---- node helpers -----------------------------------------------------------

zota_node* zota_resolve_link(zota_node* node) {
    // A link chain is short, but a cycle must not hang the library.
    for (int hops = 0; node != nullptr && node->type == NODE_LINK; ++hops) {
        // At most 65 links are followed; a longer chain is taken as a cycle and resolves to
        // nullptr, as does a link with no target.
        if (hops > 64) return nullptr;
        node = zota_link_of(node)->target;
    }
    return node;
}

zota_node_ref zota_ref_to(const zota_node* node) {
    // A node with no tag gets the empty reference, and zota_deref turns down its serial of 0.
    if (node == nullptr || node->tag == kNoTag) return {};
    return {node->tag, node->serial};
}

zota_node* zota_deref(const zota_node_ref& ref) {
    if (ref.serial == 0) return nullptr;
    for (zota_hierarchy* h : hierarchy_table) {
        if (h == nullptr || ref.tag >= h->capacity) continue;
        zota_node* node = h->slots[ref.tag];
        // Serials come from one counter that add_node moves on for every node, so a slot reused by
        // another node fails this check and a stale reference yields nullptr.
        if (node != nullptr && node->serial == ref.serial) return node;
    }
    return nullptr;
}

bool zota_action_created(const zota_group* group) {
    // Only the stored reference is checked, so a group still counts as action-created after that
    // action is deleted.
    return group != nullptr && group->creator_action.serial != 0;
}

bool zota_display_name(const zota_node* node, char* out, std::size_t size) {
    const char* name = node->name ? node->name : "";
    zota_instance* inst = zota_instance_of(node);
    // An instance shows its number after its name: group "port" instance 3 gives "port3". False
    // means out was too small and holds a cut-off name.
    int n = inst ? std::snprintf(out, size, "%s%u", name, inst->number)
                 : std::snprintf(out, size, "%s", name);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

namespace {

zota_node* alloc_node(std::uint32_t type, const char* name, zota_node* parent,
                      std::size_t record_bytes, bool copy_name) {
    if (name == nullptr) return nullptr;
    // Names of kNameBytes characters or more are refused, because the limit counts the NUL.
    const std::size_t name_bytes = strnlen(name, kNameBytes) + 1;
    if (name_bytes > kNameBytes) return nullptr;
    // One block holds the node header, its type record at kNodeRecordOffset and, when the name is
    // copied, the name after the record, so a single free releases all three.
    const std::size_t bytes = kNodeRecordOffset + record_bytes + (copy_name ? name_bytes : 0);
    void* block = zota_dmalloc(bytes);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, bytes);
    auto* node = std::launder(static_cast<zota_node*>(block));
    node->type = static_cast<std::uint8_t>(type);
    node->parent = parent;
    node->tag = kNoTag;
    // A schema node keeps the caller's pointer, so its name must outlive it.
    node->name = name;
    if (copy_name) {
        char* copy = static_cast<char*>(block) + kNodeRecordOffset + record_bytes;
        std::memcpy(copy, name, name_bytes);
        node->name = copy;
    }
    return node;
}

} // namespace

zota_node* zota_alloc_node(std::uint32_t type, const char* name, zota_node* parent,
                           std::size_t record_bytes) {
    return alloc_node(type, name, parent, record_bytes, true);
}

zota_node* zota_alloc_schema_node(std::uint32_t type, const char* name, zota_node* parent,
                                  std::size_t record_bytes) {
    return alloc_node(type, name, parent, record_bytes, false);
}

zota_node* zota_place_schema_node(void* at, std::uint32_t type, const char* name,
                                  zota_node* group) {
    if (at == nullptr || name == nullptr || strnlen(name, kNameBytes) >= kNameBytes) return nullptr;
    auto* node = std::launder(static_cast<zota_node*>(at));
    node->type = static_cast<std::uint8_t>(type);
    // kNodeInGroupBlock marks memory the node does not own; zota_free_node_record leaves that
    // memory to whoever holds the enclosing block.
    node->flags = kNodeInGroupBlock;
    node->parent = group;
    node->tag = kNoTag;
    node->name = name;
    return node;
}

void zota_free_node_record(zota_node* node) {
    if (node != nullptr && (node->flags & kNodeInGroupBlock) == 0) zota_dfree(node);
}

namespace {

// The child ring is closed by the parent itself, whose ends live in its
// group record; these two keep that bookkeeping in one place.
void ring_insert_before(zota_node* parent, zota_node* node, zota_node* at) {
    zota_group* g = zota_group_of(parent);
    // at == parent means the end of the ring. For example, in an empty ring (both ends the parent
    // itself) the node becomes first and last child, with the parent on both sides.
    zota_node* before = (at == parent) ? g->last_child : at->prev;
    node->prev = before;
    node->next = at;
    if (before == parent)
        g->first_child = node;
    else
        before->next = node;
    if (at == parent)
        g->last_child = node;
    else
        at->prev = node;
}

void ring_unlink(zota_node* node) {
    zota_node* parent = node->parent;
    zota_group* g = zota_group_of(parent);
    if (g == nullptr) return;
    zota_node* a = node->prev;
    zota_node* b = node->next;
    if (a == parent)
        g->first_child = b;
    else
        a->next = b;
    if (b == parent)
        g->last_child = a;
    else
        b->prev = a;
    // Once looped on itself, the node no longer reaches its old siblings.
    node->next = node->prev = node;
}

bool same_name(const zota_node* a, const zota_node* b) {
    // A null name never matches, not even another null name.
    return a->name && b->name && ::strcasecmp(a->name, b->name) == 0;
}

// Does this child's display name equal name, ignoring case? Compares without
// formatting, since look-ups by name are the hottest path of the library.
bool display_name_matches(const zota_node* child, const char* name, std::size_t name_len) {
    std::size_t n = std::strlen(child->name);
    zota_instance* inst = zota_instance_of(child);
    if (inst == nullptr) return n == name_len && ::strncasecmp(child->name, name, n) == 0;
    // An instance needs digits after its name. For child "port" number 12 against "PORT12", the
    // prefix matches without regard to case and the rest, "12", equals the formatted number;
    // "port012" fails because the digits are compared exactly.
    if (name_len <= n || ::strncasecmp(child->name, name, n) != 0) return false;
    char digits[12];
    int d = std::snprintf(digits, sizeof digits, "%u", inst->number);
    return static_cast<std::size_t>(d) == name_len - n && std::memcmp(digits, name + n, d) == 0;
}

zota_node* make_anchor(zota_node* parent, const zota_node* like) {
    // The anchor may outlive like: its name is its own.
    zota_node* anchor = zota_alloc_node(NODE_GROUP, like->name, parent, sizeof(zota_group));
    auto* inst = zota_dalloc_record<zota_instance>();
    if (anchor == nullptr || inst == nullptr) {
        zota_free_node_record(anchor);
        zota_dfree(inst);
        return nullptr;
    }
    // The anchor is a sentinel: it copies like's instance record but takes kAnchorNumber, closes
    // the instance ring on itself, and never gets a tag or a place in the parent's child ring.
    zota_group* g = zota_group_of(anchor);
    zota_instance* model = zota_instance_of(like);
    *inst = *model;
    inst->number = kAnchorNumber;
    inst->next_instance = inst->prev_instance = anchor;
    g->first_child = g->last_child = anchor;
    g->instance = inst;
    anchor->next = anchor->prev = anchor;
    return anchor;
}

void free_anchor(zota_node* anchor) {
    // The anchor owns only its instance record and its block; it holds no slot to release.
    zota_dfree(zota_group_of(anchor)->instance);
    zota_free_node_record(anchor);
}

// Places a new dynamic instance in its instance ring and in the parent's
// child ring, keeping the instances of one group together and ascending.
bool place_instance(zota_node* node) {
    zota_node* parent = node->parent;
    zota_instance* inst = zota_instance_of(node);
    // The walk starts at the lowest instance, so it stops at the first instance numbered above the
    // new one, or at the anchor; an equal number goes after the ones already there.
    zota_node* lowest = get_first_instance(parent, node->name);
    // For the first instance of this name, a new anchor and the node form a two-member ring, and
    // the node goes at the end of the parent's child ring.
    if (lowest == nullptr) {
        zota_node* anchor = make_anchor(parent, node);
        if (anchor == nullptr) return false;
        zota_instance* a = zota_instance_of(anchor);
        a->next_instance = a->prev_instance = node;
        inst->next_instance = inst->prev_instance = anchor;
        ring_insert_before(parent, node, parent);
        return true;
    }
    zota_node* higher = lowest;
    while (zota_instance_of(higher)->number != kAnchorNumber &&
           zota_instance_of(higher)->number <= inst->number)
        higher = zota_instance_of(higher)->next_instance;
    // For instances 1 and 3: adding 2 stops at 3 and goes before it in the child ring; adding 5
    // reaches the anchor and goes straight after 3.
    zota_node* lower = zota_instance_of(higher)->prev_instance;
    inst->next_instance = higher;
    inst->prev_instance = lower;
    zota_instance_of(higher)->prev_instance = node;
    zota_instance_of(lower)->next_instance = node;
    if (zota_instance_of(higher)->number != kAnchorNumber)
        ring_insert_before(parent, node, higher);
    else
        ring_insert_before(parent, node, lower->next); // right after the highest
    return true;
}

void unplace_instance(zota_node* node) {
    zota_instance* inst = zota_instance_of(node);
    zota_node* next = inst->next_instance;
    zota_node* prev = inst->prev_instance;
    if (next == nullptr || prev == nullptr) return;
    zota_instance_of(prev)->next_instance = next;
    zota_instance_of(next)->prev_instance = prev;
    // The bitmap counts from base: number base + k holds bit k.
    if (inst->bitmap != nullptr && inst->number >= inst->base)
        clear_bit(inst->bitmap, inst->max_instances, inst->number - inst->base);
    // prev == next only when they are both the anchor: the ring is empty.
    if (prev == next && zota_instance_of(prev)->number == kAnchorNumber) free_anchor(prev);
    // Null links mark the node as outside the ring, so a second call returns at the check above.
    inst->next_instance = inst->prev_instance = nullptr;
}

} // namespace

// ---- look-up ----------------------------------------------------------------

zota_node* get_node(std::uint32_t tag) {
    // Only the current hierarchy is searched; a tag past its capacity, or a free slot, gives
    // nullptr.
    zota_hierarchy* h = hm_find_hierarchy(zota_current_hierarchy);
    if (h == nullptr || tag >= h->capacity) return nullptr;
    return h->slots[tag];
}

bool node_exists(const zota_node* node) {
    if (node == nullptr || node->parent == nullptr) return false;
    zota_instance* inst = zota_instance_of(node);
    zota_link* link = zota_link_of(node);
    if (inst == nullptr && link == nullptr)
        return false; // only instances and links can be duplicated
    zota_node* parent = node->parent;
    zota_group* g = zota_group_of(parent);
    if (g == nullptr) return false;
    for (zota_node* c = g->first_child; c != parent; c = c->next) {
        // A duplicate has the same type, the same name without regard to case, and either the same
        // instance number or the same link target; the node itself is skipped.
        if (c == node || c->type != node->type || !same_name(c, node)) continue;
        zota_instance* ci = zota_instance_of(c);
        if (inst && ci && ci->number == inst->number) return true;
        zota_link* cl = zota_link_of(c);
        if (link && cl && cl->target == link->target) return true;
    }
    return false;
}

zota_node* get_first_instance(zota_node* parent, const char* name) {
    parent = zota_resolve_link(parent);
    zota_group* g = zota_group_of(parent);
    if (g == nullptr || name == nullptr) return nullptr;
    // Instances of one group stand together in ascending order, so the first
    // one met in the child ring is the lowest.
    for (zota_node* c = g->first_child; c != parent; c = c->next)
        if (zota_instance_of(c) != nullptr && ::strcasecmp(c->name, name) == 0) return c;
    return nullptr;
}

zota_node* get_dynamic_ancester(zota_node* node) {
    // The walk ends at the node tagged 0 without looking at it, so that node is never returned.
    for (; node != nullptr && node->tag != 0; node = node->parent)
        if (zota_instance_of(node) != nullptr) return node;
    return nullptr;
}

zota_node* internal_get_node(zota_node* parent, const char* name, std::uint32_t type) {
    parent = zota_resolve_link(parent);
    zota_group* g = zota_group_of(parent);
    if (g == nullptr || name == nullptr) return nullptr;
    std::size_t len = std::strlen(name);
    for (zota_node* c = g->first_child; c != parent; c = c->next) {
        // Matching is by display name, so an instance is asked for by name and number. A link
        // child is returned as the link itself, with its type judged by its resolved target; a
        // dangling link never matches, and type 0 accepts any type.
        if (!display_name_matches(c, name, len)) continue;
        zota_node* target = zota_resolve_link(c);
        if (target != nullptr && (type == 0 || target->type == type)) return c;
    }
    // Actions not found under parent fall back to the global actions among the current hierarchy's
    // root children, matched by bare name with no instance number.
    if (type == NODE_ACTION) {
        zota_node* root = hm_get_root(zota_current_hierarchy);
        zota_group* rg = zota_group_of(root);
        if (rg == nullptr) return nullptr;
        for (zota_node* c = rg->first_child; c != root; c = c->next) {
            const zota_action* a = zota_action_of(c);
            if (a && a->global && ::strcasecmp(c->name, name) == 0) return c;
        }
    }
    return nullptr;
}

// ---- add, delete, link ------------------------------------------------------

namespace {

// Both move under the library lock; the change count is also read outside it
// (a client deciding whether to look at the tree again at all).
std::atomic<std::uint64_t> structure_changes{0};
std::uint64_t last_serial = 0;

} // namespace

std::uint64_t zota_structure_changes() {
    // The acquire load pairs with the release increments in add_node and delete_one.
    return structure_changes.load(std::memory_order_acquire);
}

std::uint64_t zota_last_serial() {
    return last_serial;
}

std::uint32_t add_node(zota_node* node, zota_hierarchy* h) {
    // Duplicates found by node_exists, null arguments and every failure below return kNoTag,
    // leaving the node untagged for the caller to free.
    if (node == nullptr || h == nullptr || node_exists(node)) return kNoTag;
    std::uint32_t slot = get_first_zero_from(h->slot_bitmap, h->capacity, h->free_hint);
    // Grows the table one step at a time until a free slot appears or the tag range is used up.
    while (slot == kNoTag) {
        if (h->capacity > kMaxTag - 1) {
            std::printf("Hierarchy FULL!\n");
            return kNoTag;
        }
        if (reinit_hm(h) != 0) return kNoTag;
        slot = get_first_zero_from(h->slot_bitmap, h->capacity, h->free_hint);
    }
    if (slot > h->max_tag) std::printf("BUG %d\n", static_cast<int>(slot));
    // A new group starts with an empty child ring, closed on itself.
    if (zota_group* g = zota_group_of(node)) g->first_child = g->last_child = node;
    // A node without a parent forms a ring of its own; a parent that is not a group takes no
    // children.
    if (node->parent == nullptr) {
        node->next = node->prev = node;
    } else if (zota_group_of(node->parent) == nullptr) {
        return kNoTag; // only groups have children
    } else if (zota_instance_of(node) != nullptr) {
        if (!place_instance(node)) return kNoTag;
    } else {
        ring_insert_before(node->parent, node, node->parent);
    }
    // Tag, serial, bit and slot are set only after placing succeeded, so a failed add leaves the
    // hierarchy as it was.
    node->tag = slot;
    node->serial = ++last_serial;
    set_bit(h->slot_bitmap, h->capacity, slot);
    h->slots[slot] = node;
    h->free_hint = slot + 1;
    structure_changes.fetch_add(1, std::memory_order_release);
    return slot;
}

namespace {

void delete_one(zota_node* node, zota_hierarchy* h) {
    if (zota_link* link = zota_link_of(node)) {
        // delete_one is reached only through _delete_node, after release_links_within has nulled
        // every target in the subtree, so this step finds nothing to do there.
        if (link->target != nullptr && link->target->link_count > 0) --link->target->link_count;
    }
    if (zota_group* g = zota_group_of(node)) {
        zota_node* c = g->first_child;
        while (c != node) {
            // next is read before the child is freed; children go before their parent, so the
            // parent's ring is still whole as each child unlinks.
            zota_node* next = c->next;
            delete_one(c, h);
            c = next;
        }
        // Leaving the instance ring frees the anchor when this was the last instance.
        if (g->instance != nullptr) unplace_instance(node);
    }
    if (node->tag < h->capacity && h->slots[node->tag] == node) {
        clear_bit(h->slot_bitmap, h->capacity, node->tag);
        h->slots[node->tag] = nullptr;
        // Lowering free_hint keeps every slot below it in use.
        h->free_hint = std::min(h->free_hint, node->tag);
        structure_changes.fetch_add(1, std::memory_order_release);
    }
    // A root has no parent ring to leave.
    if (node->parent != nullptr) ring_unlink(node);
    if (zota_group* g = zota_group_of(node)) {
        // The record goes through its release callback; the instance record and packed creation
        // parameters belong to the group and are freed with it.
        zota_release_record(g);
        zota_dfree(g->instance);
        zota_dfree(g->creation_params);
    }
    if (zota_property* p = zota_property_of(node)) zota_release_value(p);
    zota_free_node_record(node); // the record goes with the node's block
}

// Before anything in a subtree is freed, every link in it lets go of its
// target: the targets' counts are settled while every node is still alive,
// so the deletes that follow read no target at all, whatever order the
// links and their targets stand in.
void release_links_within(zota_node* node) {
    if (zota_link* link = zota_link_of(node)) {
        if (link->target != nullptr && link->target->link_count > 0) --link->target->link_count;
        link->target = nullptr;
    }
    if (zota_group* g = zota_group_of(node))
        for (zota_node* c = g->first_child; c != node; c = c->next)
            release_links_within(c);
}

bool within(const zota_node* node, const zota_node* top) {
    for (; node != nullptr; node = node->parent)
        if (node == top) return true;
    return false;
}

// Links pointing into the subtree from outside it: every link_count within
// the subtree, less the links that are themselves inside. Deleting a subtree
// that outside links still point into would leave them dangling.
long outside_links(const zota_node* node, const zota_node* top) {
    long count = node->link_count;
    // A link that sits inside the subtree and targets inside it is taken away once. For example, A
    // with link_count 2, one link from inside and one from outside: 2 - 1 = 1, so delete_node
    // answers busy.
    if (const zota_link* link = zota_link_of(node); link && within(link->target, top)) --count;
    if (const zota_group* g = zota_group_of(node))
        for (const zota_node* c = g->first_child; c != node; c = c->next)
            count += outside_links(c, top);
    return count;
}

} // namespace

void _delete_node(zota_node* node) {
    zota_hierarchy* h = hm_find_hierarchy_by_node(node);
    // A node in no hierarchy is left alone.
    if (h == nullptr) return;
    release_links_within(node);
    delete_one(node, h);
}

std::uint32_t delete_node(zota_node* node) {
    // Returns 1 for null, or ZOTA_RESOURCE_BUSY while a link outside the subtree targets anything
    // inside it; otherwise it frees the whole subtree and returns 0.
    if (node == nullptr) return 1;
    if (outside_links(node, node) != 0) return ZOTA_RESOURCE_BUSY; // still linked
    _delete_node(node);
    return 0;
}

zota_node* create_link(zota_node* parent, const char* name, zota_node* target,
                       zota_node* creator_group, zota_node* creator_action,
                       const zota_params* params) {
    // A link names a group, a property or an action, never another link:
    // one hop always reaches the node itself.
    if (target == nullptr || target->type == NODE_LINK) return nullptr;
    if (target->link_count == UINT16_MAX) return nullptr; // as many as a node can count
    // The link goes into the target's hierarchy; a target in no hierarchy gets no link.
    zota_hierarchy* h = hm_find_hierarchy_by_node(target);
    zota_node* node = h ? zota_alloc_node(NODE_LINK, name, parent, sizeof(zota_link)) : nullptr;
    if (node == nullptr) return nullptr;
    zota_link* link = zota_link_of(node);
    link->target = target;
    // Creators are kept as tag and serial, so a creator deleted later resolves to nullptr rather
    // than to a freed node.
    link->creator_group = zota_ref_to(creator_group);
    link->creator_action = zota_ref_to(creator_action);
    if (params != nullptr) std::memcpy(link->creation_params, *params, sizeof(zota_params));
    // The target's count and the priority change only after the link is placed, so a failed add
    // leaves the target as it was.
    if (add_node(node, h) == kNoTag) {
        zota_free_node_record(node);
        return nullptr;
    }
    // Only action-created links take a priority, in order of creation.
    if (creator_action != nullptr) link->persist_priority = persistency_priority++;
    ++target->link_count;
    return node;
}

bool zota_note_new_tag(zota_node* group) {
    // Without an active list nothing is recorded, and the add goes on.
    if (zota_internal_new_tags == nullptr) return true;
    // Entries 0 to kMaxNewTagIndex can be written; after that each group is refused until
    // new_tag_index is set back.
    if (new_tag_index > kMaxNewTagIndex) {
        std::printf("Too many groups added in this action\n");
        return false;
    }
    zota_internal_new_tags[new_tag_index++] = group->tag;
    return true;
}

// Packed: each slot's bytes (at most kParamBytes, as given) and a NUL, the
// six one after the other.
bool zota_keep_creation_params(zota_group* group, const zota_params* params) {
    if (group == nullptr) return false;
    // For example, slots "eth", "", "7" and three empty ones need 4 + 1 + 2 + 1 + 1 + 1 = 10
    // bytes: eth, NUL, NUL, 7, NUL, NUL, NUL, NUL.
    std::size_t bytes = 0;
    bool any = false;
    if (params != nullptr) {
        for (const auto& slot : *params) {
            const std::size_t n = strnlen(slot, kParamBytes);
            bytes += n + 1;
            any = any || n != 0;
        }
    }
    char* packed = nullptr;
    // All-empty or null params store no buffer at all, and zota_creation_param reads that back as
    // empty strings.
    if (any) {
        packed = static_cast<char*>(zota_dmalloc(bytes));
        // If the allocation fails, the old parameters stay.
        if (packed == nullptr) return false;
        char* at = packed;
        for (const auto& slot : *params) {
            const std::size_t n = strnlen(slot, kParamBytes);
            std::memcpy(at, slot, n);
            at[n] = '\0';
            at += n + 1;
        }
    }
    // The old buffer is freed only once the new one is in place.
    zota_dfree(std::exchange(group->creation_params, packed));
    return true;
}

const char* zota_creation_param(const zota_group* group, std::size_t index) {
    if (group == nullptr || group->creation_params == nullptr || index >= kParamCount) return "";
    const char* at = group->creation_params;
    // Skips index strings and their NULs; the packing holds one string per slot, so the walk stays
    // inside the buffer.
    for (std::size_t i = 0; i < index; ++i)
        at += std::strlen(at) + 1;
    return at;
}

void zota_creation_params(const zota_group* group, zota_params& out) {
    // Zeroed first, so the bytes past each slot's text stay zero.
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < kParamCount; ++i) {
        const char* p = zota_creation_param(group, i);
        std::memcpy(out[i], p, strnlen(p, kParamBytes));
    }
}

void zota_release_record(zota_group* group) {
    if (group == nullptr || group->record == nullptr) return;
    // Both fields are cleared before the callback runs, so a second call, even one from inside the
    // callback, finds nothing to release; a record with no callback is simply forgotten.
    void* record = std::exchange(group->record, nullptr);
    auto release = std::exchange(group->record_release, nullptr);
    if (release != nullptr) release(record);
}
