// Groups, properties and actions described as static data, and the one
// builder that instantiates any of them. The schema is a set of these
// descriptors; its named builders are thin calls of zota_build_group.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>
#include <span>

struct zota_group_desc;

// One child in declaration order: exactly one of the three is set.
struct zota_child_desc {
    const zota_property_desc* property = nullptr;
    const zota_action_desc* action = nullptr;
    const zota_group_desc* group = nullptr; // a static subgroup
};

struct zota_group_desc {
    const char* name;
    const char* description;
    // Instances per parent instance; 0 for a group that exists once, built
    // together with its parent.
    std::uint16_t max_instances;
    // Instance bitmaps of a dynamic group: one of (max_instances + 7) / 8
    // bytes for every combination of instances of its dynamic ancestors.
    std::span<std::uint8_t> bitmaps;
    zota_refresh_handler refresh;
    std::span<const zota_child_desc> children;
};

// Builds a group (the next free instance of a dynamic one) under parent with
// all its static contents. A group built with a creator action is persistent.
// Returns null, leaving nothing behind, when the group is full, the parent
// is not a group, or memory runs out.
zota_node* zota_build_group(const zota_group_desc& desc, zota_node* parent,
                            zota_node* creator_group, zota_node* creator_action,
                            const zota_params* params);

// Adds one property or action node to a group; null on failure.
zota_node* zota_add_property(zota_node* group, const zota_property_desc& desc);
zota_node* zota_add_action(zota_node* group, const zota_action_desc& desc);
