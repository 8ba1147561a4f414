#include "zota/core/unread.h"

#include "zota/core/fail.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

// Few entries (one per group that could not be read), keyed by tag; the
// serial tells a mark from a node that has since been deleted and whose tag
// went to another.
struct Mark {
    std::uint64_t serial;
    std::string why;
};
std::unordered_map<std::uint32_t, Mark> marks; // under the library lock

const Mark* mark_of(const zota_node* node) {
    auto it = marks.find(node->tag);
    return it != marks.end() && it->second.serial == node->serial ? &it->second : nullptr;
}

} // namespace

bool zota_mark_unread(zota_node* group, const char* why) {
    if (zota_group_of(group) == nullptr) return false;
    marks[group->tag] = Mark{group->serial, why ? why : ""};
    return true;
}

const char* zota_unread_reason(const zota_node* node) {
    if (marks.empty()) return nullptr;
    for (const zota_node* n = node; n != nullptr; n = n->parent)
        if (const Mark* m = mark_of(n)) return m->why.c_str();
    return nullptr;
}

std::uint32_t zota_refuse_unread(const zota_node* node) {
    if (marks.empty() || node == nullptr) return 0;
    for (const zota_node* n = node; n != nullptr; n = n->parent) {
        const Mark* m = mark_of(n);
        if (m == nullptr) continue;
        char name[kNameBytes + 12];
        const zota_group* g = zota_group_of(const_cast<zota_node*>(n));
        if (g != nullptr && g->instance != nullptr)
            std::snprintf(name, sizeof name, "%s%u", n->name, g->instance->number);
        else
            std::snprintf(name, sizeof name, "%s", n->name);
        char text[kLastStatusBytes];
        std::snprintf(text, sizeof text,
                      "%s could not be read from the adapter: %s. The library reads it again at "
                      "the next refresh.",
                      name, m->why.c_str());
        return fail_with(ZOTA_NOT_READ, text);
    }
    return 0;
}

void zota_unread_clear() {
    marks.clear();
}
