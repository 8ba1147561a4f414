// The catalogue of groups, properties and actions, as data.
//
// Every group of the tree is one group_desc, found by its path below ROOT
// ("Korvex/iSCSIPhysicalHBA/LogicalHBA/Target"). Handlers are named, not
// linked: the back end registers the functions behind the names, so the
// catalogue does not depend on the back end's code.
#pragma once

#include "zota/core/validate.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zota::schema {

enum class Access : std::uint8_t { RO, RW };

struct property_desc {
    const char* name;
    Access access;
    std::int8_t value_type;
    const char* default_value; // "" when none is stored
    std::int32_t min;
    std::int32_t max;
    const char* valid_values; // lists only
    const char* handler;
};

struct param_desc {
    const char* name;
    bool required;
    std::int8_t value_type;
    std::int32_t min;
    std::int32_t max;
    const char* valid_values;
};

struct action_desc {
    const char* name;
    const char* handler;
    std::span<const param_desc> params;
};

enum class ChildKind : std::uint8_t {
    StaticGroup,  // exists once, built together with its parent
    DynamicGroup, // instances come and go through its builder
    Action,
};

struct child_desc {
    ChildKind kind;
    const char* name;
};

struct group_desc {
    const char* path;
    const char* description;
    std::uint16_t max_instances = 0; // instances per parent instance; 0 for a static group
    const char* refresh = nullptr;
    std::span<const property_desc> properties = {};
    std::span<const action_desc> actions = {};
    // Subgroups and actions in declaration order; properties always come first.
    std::span<const child_desc> children = {};
};

// Every group of the catalogue, parents before children.
std::span<const group_desc* const> all_groups();
// The group at a path below ROOT; null if there is none.
const group_desc* find_group(std::string_view path);
const action_desc* find_action(const group_desc& group, std::string_view name);
const property_desc* find_property(const group_desc& group, std::string_view name);

} // namespace zota::schema
