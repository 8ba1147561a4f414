/*
 * Implements the hierarchy walks: collecting a parent's instance children of one name, finding the
 * nearest node of a name up the parent chain, and reading a property's cached text. The text
 * readers give "" rather than null.
 */
#include "zota/backend/node_walk.h"

#include <cstdio>
#include <strings.h>

namespace zota::backend {

std::vector<zota_node*> instances_of(zota_node* parent, const char* name) {
    std::vector<zota_node*> out;
    zota_group* g = zota_group_of(parent);
    if (g == nullptr) return out;
    // The child list is circular and ends back at parent. Names are compared without regard to
    // case, and static children are left out.
    for (zota_node* c = g->first_child; c != parent; c = c->next)
        if (zota_instance_of(c) != nullptr && c->name && ::strcasecmp(c->name, name) == 0)
            out.push_back(c);
    return out;
}

zota_node* enclosing(zota_node* node, const char* name) {
    // A tag of 0 marks the root, so the root itself is never matched.
    for (; node != nullptr && node->tag != 0; node = node->parent)
        if (node->name && ::strcasecmp(node->name, name) == 0) return node;
    return nullptr;
}

zota_node* child_group(zota_node* parent, const char* name) {
    return parent ? internal_get_node(parent, name, NODE_GROUP) : nullptr;
}

const char* cached(zota_node* group, const char* name) {
    const zota_property* p =
        group ? zota_property_of(zota_resolve_link(internal_get_node(group, name, NODE_PROPERTY)))
              : nullptr;
    return p ? p->value : "";
}

void copy_cached(zota_node* property, char* buffer) {
    const zota_property* p = zota_property_of(property);
    // snprintf cuts a longer value to kValueBytes - 1 characters and always ends it with a NUL.
    if (buffer != nullptr) std::snprintf(buffer, kValueBytes, "%s", p ? p->value : "");
}

} // namespace zota::backend
