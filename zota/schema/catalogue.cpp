#include "zota/schema/catalogue.h"

#include <algorithm>
#include <vector>

namespace zota::schema {

extern const GroupSpec kAdapterGroups[];
extern const std::size_t kAdapterGroupsCount;
extern const GroupSpec kIscsiGroups[];
extern const std::size_t kIscsiGroupsCount;
extern const GroupSpec kNicGroups[];
extern const std::size_t kNicGroupsCount;

namespace {

std::vector<const GroupSpec*> collect() {
    std::vector<const GroupSpec*> all;
    for (auto part : {std::span<const GroupSpec>(kAdapterGroups, kAdapterGroupsCount),
                      std::span<const GroupSpec>(kIscsiGroups, kIscsiGroupsCount),
                      std::span<const GroupSpec>(kNicGroups, kNicGroupsCount)})
        for (const GroupSpec& g : part)
            all.push_back(&g);
    // Parents before children: a path sorts after every prefix of itself.
    std::stable_sort(all.begin(), all.end(), [](const GroupSpec* a, const GroupSpec* b) {
        return std::count(a->path, a->path + std::char_traits<char>::length(a->path), '/') <
               std::count(b->path, b->path + std::char_traits<char>::length(b->path), '/');
    });
    return all;
}

const std::vector<const GroupSpec*>& groups() {
    static const std::vector<const GroupSpec*> all = collect();
    return all;
}

} // namespace

std::span<const GroupSpec* const> all_groups() {
    return groups();
}

const GroupSpec* find_group(std::string_view path) {
    for (const GroupSpec* g : groups())
        if (path == g->path) return g;
    return nullptr;
}

const ActionSpec* find_action(const GroupSpec& group, std::string_view name) {
    for (const ActionSpec& a : group.actions)
        if (name == a.name) return &a;
    return nullptr;
}

const PropertySpec* find_property(const GroupSpec& group, std::string_view name) {
    for (const PropertySpec& p : group.properties)
        if (name == p.name) return &p;
    return nullptr;
}

} // namespace zota::schema
