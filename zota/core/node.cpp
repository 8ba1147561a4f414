#include "zota/core/node.h"

#include "zota/core/alloc.h"

#include <algorithm>
#include <cstring>
#include <string_view>

zota_group* zota_group_of(const zota_node* node) {
    return (node && node->type == NODE_GROUP) ? static_cast<zota_group*>(node->data) : nullptr;
}

zota_link* zota_link_of(const zota_node* node) {
    return (node && node->type == NODE_LINK) ? static_cast<zota_link*>(node->data) : nullptr;
}

zota_instance* zota_instance_of(const zota_node* node) {
    zota_group* g = zota_group_of(node);
    return g ? g->instance : nullptr;
}

zota_property* zota_property_of(const zota_node* node) {
    return (node && node->type == NODE_PROPERTY) ? static_cast<zota_property*>(node->data)
                                                 : nullptr;
}

const zota_action* zota_action_of(const zota_node* node) {
    return (node && node->type == NODE_ACTION) ? static_cast<const zota_action*>(node->data)
                                               : nullptr;
}

bool zota_init_property(zota_property* p, const zota_property_desc& desc) {
    p->desc = &desc;
    p->inline_value[0] = '\0';
    p->value = p->inline_value;
    return zota_store_value(p, desc.default_value ? desc.default_value : "");
}

bool zota_store_value(zota_property* p, std::string_view text) {
    const std::size_t n = std::min(text.size(), kValueBytes - 1);
    text = text.substr(0, n);
    if (p->value != p->inline_value && std::strlen(p->value) == n) {
        // Same length, as most refreshed values are: the block fits it.
        std::memmove(const_cast<char*>(p->value), text.data(), n);
        return true;
    }
    char* to = p->inline_value;
    if (n >= kInlineValueBytes) {
        to = static_cast<char*>(zota_dmalloc(n + 1));
        if (to == nullptr) return false;
    }
    // The text may lie in the old value: copy first, free after.
    if (n) std::memmove(to, text.data(), n);
    to[n] = '\0';
    if (p->value != p->inline_value) zota_dfree(const_cast<char*>(p->value));
    p->value = to;
    return true;
}

void zota_release_value(zota_property* p) {
    if (p->value != p->inline_value) zota_dfree(const_cast<char*>(p->value));
    p->inline_value[0] = '\0';
    p->value = p->inline_value;
}

const char* zota_valid_values(const zota_property* p) {
    return p->desc->valid_values ? p->desc->valid_values : "";
}
