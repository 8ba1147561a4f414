/*
 * Builds groups from static descriptors. zota_build_group resolves the parent and, for a dynamic
 * group, picks the first free bit in the bitmap that its ancestors' instance numbers select.
 * new_group then allocates one block holding the group record and all its property records, and
 * add_children walks the descriptor's children in order. Properties are placed inside that block;
 * actions and static subgroups get their own nodes, subgroups through the same new_group
 * recursion. Each failing step frees what it had made, and a dynamic instance's bit is marked only
 * once the group, its children and its creation params are in place.
 */
#include "zota/core/builder.h"

#include "zota/core/alloc.h"
#include "zota/core/debug_log.h"

#include <cstring>

namespace {

// Which bitmap a new instance uses: each dynamic ancestor contributes its
// instance number, weighted by the instance counts of those below it.
bool bitmap_for(const zota_group_desc& desc, zota_node* parent, std::uint8_t** bitmap) {
    // The index is mixed-radix. Say the parent is instance 2 of a group with 4 instances, under
    // instance 1 of a group with 3: the index is 2*1 + 1*4 = 6. With max_instances 10 each bitmap
    // is 2 bytes, so this one starts at byte 12 and bitmaps must hold at least 14 bytes.
    std::size_t index = 0;
    std::size_t weight = 1;
    // The walk stops at the node tagged 0 without counting it, and ancestors that are not
    // instances add nothing.
    for (zota_node* n = parent; n != nullptr && n->tag != 0; n = n->parent) {
        if (zota_instance* inst = zota_instance_of(n)) {
            index += static_cast<std::size_t>(inst->number - inst->base) * weight;
            weight *= inst->max_instances;
        }
    }
    std::size_t bytes = (desc.max_instances + 7u) / 8u;
    // A bitmap span too short for this combination of ancestor instances is refused here rather
    // than indexed past its end.
    if (bytes == 0 || (index + 1) * bytes > desc.bitmaps.size()) {
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "No instance bitmap for %s under %s", desc.name,
               parent && parent->name ? parent->name : "?");
        return false;
    }
    *bitmap = desc.bitmaps.data() + index * bytes;
    return true;
}

bool add_children(zota_node* group, const zota_group_desc& desc);

// A group's block: the group node and record, then its properties, each a
// node and its record, so that building a group takes one allocation for
// all its values.
constexpr std::size_t kPropertyBytes = kNodeRecordOffset + sizeof(zota_property);
// The group record is rounded up to node alignment so every property node starts aligned. For
// example, a 52-byte record with 8-byte alignment puts the first property at offset 56.
constexpr std::size_t kPropertiesAt =
    (sizeof(zota_group) + alignof(zota_node) - 1) / alignof(zota_node) * alignof(zota_node);
static_assert(kPropertyBytes % alignof(zota_node) == 0);

std::size_t property_count(const zota_group_desc& desc) {
    std::size_t n = 0;
    for (const zota_child_desc& c : desc.children)
        n += c.property != nullptr;
    return n;
}

// The i-th property's place in the group's block.
void* property_place(zota_node* group, std::size_t i) {
    return static_cast<unsigned char*>(zota_node_record(group)) + kPropertiesAt +
           i * kPropertyBytes;
}

zota_node* add_property_at(zota_node* group, const zota_property_desc& desc, void* at) {
    zota_hierarchy* h = hm_find_hierarchy_by_node(group);
    zota_node* node = h ? zota_place_schema_node(at, NODE_PROPERTY, desc.name, group) : nullptr;
    if (node == nullptr) return nullptr;
    zota_property* p = zota_property_of(node);
    if (!zota_init_property(p, desc) || add_node(node, h) == kNoTag) {
        zota_release_value(p);
        return nullptr; // its place goes with the group's block
    }
    return node;
}

zota_node* new_group(const zota_group_desc& desc, zota_node* parent, zota_hierarchy* h,
                     zota_instance* instance) {
    zota_node* node = zota_alloc_schema_node(NODE_GROUP, desc.name, parent,
                                             kPropertiesAt + property_count(desc) * kPropertyBytes);
    if (node == nullptr) {
        zota_dfree(instance);
        return nullptr;
    }
    zota_group* g = zota_group_of(node);
    g->description = desc.description;
    g->instance = instance;
    // Until add_node succeeds the node is in no tree, so only its record and instance are freed
    // here. After that point, failures go through _delete_node instead.
    if (add_node(node, h) == kNoTag) {
        zota_dfree(instance);
        zota_free_node_record(node);
        return nullptr;
    }
    g->refresh = desc.refresh;
    if (!add_children(node, desc)) {
        _delete_node(node);
        return nullptr;
    }
    return node;
}

bool add_children(zota_node* group, const zota_group_desc& desc) {
    zota_hierarchy* h = hm_find_hierarchy_by_node(group);
    std::size_t properties = 0;
    // The properties counter advances only for property children, so the i-th property in
    // declaration order takes the i-th place counted by property_count.
    for (const zota_child_desc& c : desc.children) {
        if (c.property &&
            add_property_at(group, *c.property, property_place(group, properties++)) == nullptr)
            return false;
        if (c.action && zota_add_action(group, *c.action) == nullptr) return false;
        // Static subgroups are built with no instance of their own.
        if (c.group && new_group(*c.group, group, h, nullptr) == nullptr) return false;
    }
    return true;
}

} // namespace

zota_node* zota_add_property(zota_node* group, const zota_property_desc& desc) {
    zota_hierarchy* h = hm_find_hierarchy_by_node(group);
    if (h == nullptr || zota_group_of(group) == nullptr) return nullptr;
    zota_node* node =
        zota_alloc_schema_node(NODE_PROPERTY, desc.name, group, sizeof(zota_property));
    if (node == nullptr) return nullptr;
    zota_property* p = zota_property_of(node);
    // Unlike add_property_at, this property has an allocation of its own, so its record is freed
    // as well as its value.
    if (!zota_init_property(p, desc) || add_node(node, h) == kNoTag) {
        zota_release_value(p);
        zota_free_node_record(node);
        return nullptr;
    }
    return node;
}

zota_node* zota_add_action(zota_node* group, const zota_action_desc& desc) {
    zota_hierarchy* h = hm_find_hierarchy_by_node(group);
    if (h == nullptr || zota_group_of(group) == nullptr || desc.action == nullptr) return nullptr;
    zota_node* node =
        zota_alloc_schema_node(NODE_ACTION, desc.name, group, sizeof(zota_action_ref));
    if (node == nullptr) return nullptr;
    static_cast<zota_action_ref*>(zota_node_record(node))->desc = &desc;
    if (add_node(node, h) == kNoTag) {
        zota_free_node_record(node);
        return nullptr;
    }
    return node;
}

zota_node* zota_build_group(const zota_group_desc& desc, zota_node* parent,
                            zota_node* creator_group, zota_node* creator_action,
                            const zota_params* params) {
    parent = zota_resolve_link(parent);
    zota_hierarchy* h = hm_find_hierarchy_by_node(parent);
    if (h == nullptr || zota_group_of(parent) == nullptr) return nullptr;

    zota_instance* instance = nullptr;
    if (desc.max_instances > 0) {
        std::uint8_t* bitmap = nullptr;
        if (!bitmap_for(desc, parent, &bitmap)) return nullptr;
        // get_first_zero returns kNoTag when all max_instances bits are set.
        std::uint32_t bit = get_first_zero(bitmap, desc.max_instances);
        if (bit == kNoTag) return nullptr; // full
        instance = zota_dalloc_record<zota_instance>();
        if (instance == nullptr) return nullptr;
        instance->bitmap = bitmap;
        instance->max_instances = desc.max_instances;
        instance->base = 0;
        instance->number = bit;
    }

    zota_node* node = new_group(desc, parent, h, instance);
    if (node == nullptr) return nullptr;
    zota_group* g = zota_group_of(node);
    g->creator_group = zota_ref_to(creator_group);
    g->creator_action = zota_ref_to(creator_action);
    if (!zota_keep_creation_params(g, params)) {
        _delete_node(node);
        return nullptr;
    }
    // Only groups with a creator action get a persistence priority. It comes from a counter that
    // grows by one with each such group.
    if (creator_action != nullptr) g->persist_priority = persistency_priority++;
    // Setting the bit only after the creation params are kept means the earlier failures leave
    // this instance number free.
    if (instance != nullptr)
        set_bit(instance->bitmap, instance->max_instances, instance->number - instance->base);
    if (!zota_note_new_tag(node)) {
        _delete_node(node);
        return nullptr;
    }
    return node;
}
