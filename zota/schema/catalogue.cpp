/*
 * Gathers the three per-area group tables into one list sorted by path depth, built once on first
 * use. It answers lookups with linear scans: find_group returns the first group whose path matches
 * exactly, and find_action and find_property search one group's own spans.
 */
#include "zota/schema/catalogue.h"

#include <algorithm>
#include <vector>

namespace zota::schema {

// Defined with external linkage in the per-area catalogue files; each count pairs with the array
// before it.
extern const group_desc kAdapterGroups[];
extern const std::size_t kAdapterGroupsCount;
extern const group_desc kIscsiGroups[];
extern const std::size_t kIscsiGroupsCount;
extern const group_desc kNicGroups[];
extern const std::size_t kNicGroupsCount;

namespace {

std::vector<const group_desc*> collect() {
    std::vector<const group_desc*> all;
    for (auto part : {std::span<const group_desc>(kAdapterGroups, kAdapterGroupsCount),
                      std::span<const group_desc>(kIscsiGroups, kIscsiGroupsCount),
                      std::span<const group_desc>(kNicGroups, kNicGroupsCount)})
        for (const group_desc& g : part)
            all.push_back(&g);
    // Parents before children: a path sorts after every prefix of itself.
    std::stable_sort(all.begin(), all.end(), [](const group_desc* a, const group_desc* b) {
        // Depth is the number of '/' in the path: "Korvex" is 0 and "Korvex/iSCSIPhysicalHBA" is
        // 1. stable_sort keeps groups of equal depth in table order.
        return std::count(a->path, a->path + std::char_traits<char>::length(a->path), '/') <
               std::count(b->path, b->path + std::char_traits<char>::length(b->path), '/');
    });
    return all;
}

const std::vector<const group_desc*>& groups() {
    // A function-local static, collected on the first call and then shared by every lookup.
    static const std::vector<const group_desc*> all = collect();
    return all;
}

} // namespace

std::span<const group_desc* const> all_groups() {
    return groups();
}

const group_desc* find_group(std::string_view path) {
    for (const group_desc* g : groups())
        if (path == g->path) return g;
    return nullptr;
}

const action_desc* find_action(const group_desc& group, std::string_view name) {
    for (const action_desc& a : group.actions)
        if (name == a.name) return &a;
    return nullptr;
}

const property_desc* find_property(const group_desc& group, std::string_view name) {
    for (const property_desc& p : group.properties)
        if (name == p.name) return &p;
    return nullptr;
}

} // namespace zota::schema
