// Small walks over the hierarchy that the iSCSI back end repeats: the
// instances of a group under a parent, a child group, a property's cached
// text. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <strings.h>
#include <vector>

namespace zota::walk {

// The instances of a dynamic group under parent, lowest number first. A
// copy, so the caller may delete while it walks.
inline std::vector<zota_node*> instances(zota_node* parent, const char* group) {
    std::vector<zota_node*> out;
    for (zota_node* n = get_first_instance(parent, group); n != nullptr;) {
        zota_instance* inst = zota_instance_of(n);
        if (inst == nullptr || inst->number == kAnchorNumber) break;
        out.push_back(n);
        n = inst->next_instance;
    }
    return out;
}

// Whether parent holds as many instances of the dynamic group as the group
// allows, so that one more cannot be made.
inline bool full(zota_node* parent, const char* group) {
    zota_node* first = get_first_instance(parent, group);
    const zota_instance* inst = first ? zota_instance_of(first) : nullptr;
    if (inst == nullptr || inst->number == kAnchorNumber) return false;
    return instances(parent, group).size() >= inst->max_instances;
}

inline zota_node* child(zota_node* parent, const char* group) {
    return parent ? internal_get_node(parent, group, NODE_GROUP) : nullptr;
}

// The property's cached value (what the last load or read left there), or
// null when the group has no such property.
inline const char* cached(zota_node* group, const char* name) {
    if (group == nullptr) return nullptr;
    const zota_property* p =
        zota_property_of(zota_resolve_link(internal_get_node(group, name, NODE_PROPERTY)));
    return p ? p->value() : nullptr;
}

inline std::uint32_t instance_number(const zota_node* node) {
    const zota_instance* i = zota_instance_of(node);
    return i ? i->number : kAnchorNumber;
}

inline bool named(const zota_node* node, const char* name) {
    return node && node->name && ::strcasecmp(node->name, name) == 0;
}

// The nearest ancestor (or the node itself) named name; null at ROOT.
inline zota_node* ancestor(zota_node* node, const char* name) {
    for (; node != nullptr && node->tag != 0; node = node->parent)
        if (named(node, name)) return node;
    return nullptr;
}

} // namespace zota::walk
