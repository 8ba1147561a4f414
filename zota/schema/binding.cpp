/*
 * Turns each catalogue group into the library's descriptor form. Handler names are looked up in
 * the registries, and names with no registered function fall back to stubs that log and fail with
 * Not Implemented. Dynamic groups get zeroed instance bitmaps. bind_schema binds every group and
 * fills the path map in a first pass, then links children in a second pass, because a parent can
 * point at a static subgroup's descriptor only once that subgroup has been bound. Descriptors
 * point into each other and into their BoundGroup's vectors, so those vectors must not grow after
 * binding. bound_group and build_group then serve lookups by catalogue path.
 */
#include "zota/schema/binding.h"

#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/schema/handlers.h"

#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace zota::schema {
namespace {

// Status handed to fail_with by each of the three stubs below.
constexpr std::uint32_t kNotImplemented = 3;

// One catalogue group in bound form. desc, action_descs and children hold pointers into the other
// vectors, which are filled once in bind_group and link_children and then left alone.
struct BoundGroup {
    const group_desc* entry = nullptr;
    zota_group_desc desc{};
    std::vector<zota_property_desc> properties;
    std::vector<zota_action> actions;
    std::vector<zota_action_desc> action_descs;
    std::vector<zota_child_desc> children;
    std::vector<std::uint8_t> bitmaps;
};

// Stable addresses: descriptors point at each other.
std::deque<BoundGroup> bound;
// Keyed by full catalogue path. std::less<> lets find take a string_view without building a
// std::string.
std::map<std::string, BoundGroup*, std::less<>> by_path;

// A property node's parent is its group, so the property's catalogue spec is found through that
// group's path. The result is null when the node is null or any lookup misses.
const property_desc* property_spec_of(const zota_node* property) {
    const group_desc* g = property ? find_group(schema_path(property->parent)) : nullptr;
    return g ? find_property(*g, property->name) : nullptr;
}

// Handlers bound to names nobody registered: fail with "Not Implemented" and
// say which handler is missing.
std::uint32_t unbound_property_handler(zota_node* property, char*, std::uint32_t) {
    const property_desc* p = property_spec_of(property);
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Handler %s of property %s is not implemented",
           p ? p->handler : "?", property && property->name ? property->name : "?");
    return fail_with(kNotImplemented);
}

std::uint32_t unbound_action_handler(zota_node* group, zota_node* action, zota_params&) {
    const group_desc* g = action ? find_group(schema_path(action->parent)) : nullptr;
    const action_desc* a = g ? find_action(*g, action->name) : nullptr;
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Handler %s of action %s is not implemented",
           a ? a->handler : "?", action && action->name ? action->name : "?");
    (void)group;
    return fail_with(kNotImplemented);
}

std::uint32_t unbound_refresh_handler(zota_node* group) {
    const group_desc* g = group ? find_group(schema_path(group)) : nullptr;
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "Refresh handler %s of group %s is not implemented",
           g && g->refresh ? g->refresh : "?", group && group->name ? group->name : "?");
    return fail_with(kNotImplemented);
}

void copy_name(char* out, std::size_t size, const char* in) {
    // Copies at most size - 1 characters and always terminates, so a longer name is cut short and
    // a null input gives an empty string.
    std::size_t n = in ? strnlen(in, size - 1) : 0;
    std::memcpy(out, in, n);
    out[n] = '\0';
}

zota_action bind_action(const action_desc& entry) {
    zota_action a{};
    zota_action_handler fn = zota_find_action_handler(entry.handler);
    a.handler = fn ? fn : unbound_action_handler;
    a.global = 0;
    a.param_count = static_cast<std::uint32_t>(entry.params.size());
    for (std::size_t i = 0; i < entry.params.size() && i < kParamCount; ++i) {
        const param_desc& p = entry.params[i];
        zota_param& out = a.params[i];
        out.required = p.required ? 1 : 0;
        copy_name(out.name, sizeof out.name, p.name);
        out.value_type = p.value_type;
        copy_name(out.valid_values, sizeof out.valid_values, p.valid_values);
        out.min = p.min;
        out.max = p.max;
    }
    return a;
}

// Combinations of instances of the dynamic groups above path: each one gets
// its own bitmap.
std::size_t ancestor_combinations(std::string_view path) {
    // Multiplies the max_instances of every dynamic ancestor, walking up one path segment per
    // step; static ancestors (0) add nothing. For Korvex/iSCSIPhysicalHBA/LogicalHBA/Target the
    // walk finds LogicalHBA 1, iSCSIPhysicalHBA 8 and Korvex 16, giving 128. The group's own
    // maximum is not part of the product.
    std::size_t n = 1;
    for (auto slash = path.rfind('/'); slash != std::string_view::npos;
         slash = path.rfind('/', slash - 1)) {
        path = path.substr(0, slash);
        const group_desc* g = find_group(path);
        if (g && g->max_instances > 0) n *= g->max_instances;
        // A separator at position 0 leaves nothing above it, so the walk ends there.
        if (slash == 0) break;
    }
    return n;
}

void bind_group(BoundGroup& b) {
    const group_desc& s = *b.entry;
    for (const property_desc& p : s.properties) {
        zota_prop_handler fn = zota_find_property_handler(p.handler);
        b.properties.push_back(zota_property_desc{
            .name = p.name,
            .description = "",
            .flags = p.access == Access::RO ? PROP_READONLY : PROP_WRITABLE,
            .value_type = p.value_type,
            .min = p.min,
            .max = p.max,
            .default_value = p.default_value,
            .valid_values = p.valid_values,
            .handler = fn ? fn : unbound_property_handler,
        });
    }
    // The reserve fixes the capacity up front, so the pushes below never reallocate. action_descs
    // then stores &b.actions[i].
    b.actions.reserve(s.actions.size());
    for (const action_desc& a : s.actions)
        b.actions.push_back(bind_action(a));
    for (std::size_t i = 0; i < s.actions.size(); ++i)
        b.action_descs.push_back(
            {.name = s.actions[i].name, .description = "", .action = &b.actions[i]});
    if (s.max_instances > 0)
        b.bitmaps.assign(ancestor_combinations(s.path) * ((s.max_instances + 7u) / 8u), 0);
    zota_refresh_handler refresh = nullptr;
    if (s.refresh) {
        refresh = zota_find_refresh_handler(s.refresh);
        // A refresh name that is not registered gets the logging stub; a group that names no
        // refresh handler keeps null.
        if (!refresh) refresh = unbound_refresh_handler;
    }
    // The descriptor's name is the last path segment, so "Korvex/iSCSIPhysicalHBA/LogicalHBA"
    // gives "LogicalHBA" and "Korvex" stays whole. children stays empty until link_children runs.
    b.desc = zota_group_desc{
        .name = std::strrchr(s.path, '/') ? std::strrchr(s.path, '/') + 1 : s.path,
        .description = s.description,
        .max_instances = s.max_instances,
        .bitmaps = b.bitmaps,
        .refresh = refresh,
        .children = {},
    };
}

// Children in declaration order: properties first, then static subgroups and
// actions as declared. Dynamic subgroups are built later by their builders.
void link_children(BoundGroup& b) {
    const group_desc& s = *b.entry;
    for (const zota_property_desc& p : b.properties)
        b.children.push_back({.property = &p});
    // After the properties, the child table alone sets the order. An action name that matches no
    // catalogue action adds nothing, and neither does a static group with no bound path.
    // DynamicGroup entries are skipped.
    for (const child_desc& c : s.children) {
        if (c.kind == ChildKind::Action) {
            for (std::size_t i = 0; i < s.actions.size(); ++i)
                if (std::strcmp(s.actions[i].name, c.name) == 0)
                    b.children.push_back({.action = &b.action_descs[i]});
        } else if (c.kind == ChildKind::StaticGroup) {
            auto it = by_path.find(std::string(s.path) + "/" + c.name);
            if (it != by_path.end()) b.children.push_back({.group = &it->second->desc});
        }
    }
    // Assigned after the last push, so the view covers the finished vector.
    b.desc.children = b.children;
}

} // namespace

void bind_schema() {
    // The map is cleared first because its values point into the deque.
    by_path.clear();
    bound.clear();
    for (const group_desc* g : all_groups()) {
        BoundGroup& b = bound.emplace_back();
        b.entry = g;
        bind_group(b);
        by_path.emplace(g->path, &b);
    }
    // By now every group is in by_path, so each parent finds its static subgroups whatever their
    // order in the catalogue.
    for (BoundGroup& b : bound)
        link_children(b);
}

const zota_group_desc* bound_group(std::string_view path) {
    auto it = by_path.find(path);
    return it == by_path.end() ? nullptr : &it->second->desc;
}

zota_node* build_group(std::string_view path, zota_node* parent, zota_node* creator_group,
                       zota_node* creator_action, const zota_params* params) {
    const zota_group_desc* desc = bound_group(path);
    // An unknown path or an unbound schema only logs and returns null; nothing is built.
    if (!desc) {
        pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "No bound schema for group %.*s",
               static_cast<int>(path.size()), path.data());
        return nullptr;
    }
    return zota_build_group(*desc, parent, creator_group, creator_action, params);
}

std::string schema_path(const zota_node* group) {
    std::string path;
    // Stops at the node that has no parent, so the root's name never appears. A null group gives
    // an empty string, and a null name gives an empty segment.
    for (const zota_node* n = group; n && n->parent; n = n->parent) {
        std::string name = n->name ? n->name : "";
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

} // namespace zota::schema
