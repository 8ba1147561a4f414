/*
 * Wraps the library's tree calls into reads by name: a group's instance numbers, the instance
 * nodes with their serials, property values, node names, and slash paths of group names. The list
 * calls start with a fixed buffer and ask again with the count the library gives when it reports
 * the buffer too small; any other failure gives an empty list. instance_nodes builds on
 * instances_of, looking up a few instances one by one and finding more in one pass over the
 * parent's children.
 */
#include "mib/tree_reads.h"

#include "zota/core/zota.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace mibtree {
namespace {

// Enough for most hosts at the first ask; grown when the library says more.
constexpr std::uint32_t kFirstRoom = 1024;

} // namespace

std::vector<std::uint32_t> instances_of(std::uint32_t parent, const char* group) {
    std::vector<std::uint32_t> numbers(kFirstRoom);
    for (;;) {
        auto count = static_cast<std::uint32_t>(numbers.size());
        std::uint32_t status = ZOTA_get_valid_instances(parent, group, numbers.data(), &count);
        // It asks again only while the library reports too small a buffer and gives a larger
        // count; a too-small status without a larger count ends with an empty result, since only
        // status 0 keeps entries.
        if (status == ZOTA_ARRAY_LENGTH_SMALL && count > numbers.size()) {
            numbers.resize(count); // the count says how many there are now
            continue;
        }
        // On success this shrinks the list to the entries the library filled.
        numbers.resize(status == 0 ? count : 0);
        return numbers;
    }
}

bool child_group(std::uint32_t parent, const char* name, std::uint32_t& tag) {
    return ZOTA_get_node_tag(parent, name, &tag, ZOTA_KIND_GROUP) == 0;
}

bool instance_node(std::uint32_t parent, const char* group, std::uint32_t number,
                   std::uint32_t& tag, std::uint64_t& serial) {
    char name[ZOTA_NAME_BYTES];
    // The name is the group followed by the decimal number, so group "Target" and number 12 give
    // "Target12".
    std::snprintf(name, sizeof name, "%s%u", group, number);
    return child_group(parent, name, tag) && ZOTA_get_node_serial(tag, &serial) == 0;
}

std::vector<InstanceNode> instance_nodes(std::uint32_t parent, const char* group) {
    const std::vector<std::uint32_t> numbers = instances_of(parent, group);
    std::vector<InstanceNode> out;
    out.reserve(numbers.size());
    // A few are cheaper to look up by name than to list every child.
    constexpr std::size_t kByName = 8;
    // Up to eight numbers get one lookup each; a number whose node or serial cannot be read is
    // dropped.
    if (numbers.size() <= kByName) {
        for (std::uint32_t n : numbers) {
            InstanceNode node{n, 0, 0};
            if (instance_node(parent, group, n, node.tag, node.serial)) out.push_back(node);
        }
        return out;
    }
    // There are sixteen slots beyond the instance count, so a few children that are not instances
    // fit without a second call.
    std::vector<std::uint32_t> tags(numbers.size() + 16);
    for (;;) {
        auto count = static_cast<std::uint32_t>(tags.size());
        const std::uint32_t status =
            ZOTA_get_child_tags(parent, tags.data(), &count, ZOTA_KIND_GROUP);
        if (status == ZOTA_ARRAY_LENGTH_SMALL && count > tags.size()) {
            tags.resize(count);
            continue;
        }
        tags.resize(status == 0 ? count : 0);
        break;
    }
    // The instance number each child's name gives, for the children named
    // "<group><digits>" (as a lookup by name, case ignored, the first wins).
    const std::size_t prefix = std::strlen(group);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> by_number; // number, tag
    by_number.reserve(numbers.size());
    char name[ZOTA_NAME_BYTES];
    // Children whose name cannot be read, or whose name does not start with the group name, are
    // skipped.
    for (std::uint32_t tag : tags) {
        if (ZOTA_get_node_name(tag, name, ZOTA_KIND_GROUP) != 0 ||
            strncasecmp(name, group, prefix) != 0)
            continue;
        const char* digits = name + prefix;
        const char* end = digits + std::strlen(digits);
        std::uint32_t n = 0;
        const auto [past, ec] = std::from_chars(digits, end, n);
        // Names are made without leading zeros: "Target012" is not Target12.
        if (ec != std::errc{} || past != end || digits == end ||
            (*digits == '0' && end - digits > 1))
            continue;
        by_number.emplace_back(n, tag);
    }
    // A stable sort keeps the child order among equal numbers, so lower_bound lands on the first
    // such child, as a lookup by name would.
    std::stable_sort(by_number.begin(), by_number.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The output follows the order of the numbers from instances_of; a number with no matching
    // child, or whose serial cannot be read, is left out.
    for (std::uint32_t n : numbers) {
        auto it = std::lower_bound(by_number.begin(), by_number.end(), n,
                                   [](const auto& e, std::uint32_t v) { return e.first < v; });
        InstanceNode node{n, 0, 0};
        if (it == by_number.end() || it->first != n) continue;
        node.tag = it->second;
        if (ZOTA_get_node_serial(node.tag, &node.serial) == 0) out.push_back(node);
    }
    return out;
}

bool read_property(std::uint32_t node, const char* property, std::string& text) {
    std::uint32_t tag = 0;
    char value[ZOTA_VALUE_BYTES] = {};
    if (ZOTA_get_node_tag(node, property, &tag, ZOTA_KIND_PROPERTY) != 0 ||
        ZOTA_get_property_val(node, tag, value, sizeof value) != 0)
        return false;
    // This ends the text with a zero byte even when the library filled the whole buffer.
    value[sizeof value - 1] = '\0';
    text = value;
    return true;
}

bool node_name(std::uint32_t node, std::string& name) {
    char text[ZOTA_NAME_BYTES] = {};
    if (ZOTA_get_node_name(node, text, ZOTA_KIND_ANY) != 0) return false;
    name = text;
    return true;
}

bool follow(std::uint32_t node, std::string_view path, std::uint32_t& out) {
    // An empty path leaves out as node itself. "up/X" moves to the parent and then to its child
    // group X, and any failing step fails the whole path.
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view step = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (step == "up") {
            if (ZOTA_get_parent_tag(node, &node) != 0) return false;
            continue;
        }
        char name[ZOTA_NAME_BYTES] = {};
        // A step must leave room for the ending zero: a longer one fails rather than being cut to
        // fit.
        if (step.size() >= sizeof name) return false;
        std::memcpy(name, step.data(), step.size());
        if (ZOTA_get_node_tag(node, name, &node, ZOTA_KIND_GROUP) != 0) return false;
    }
    out = node;
    return true;
}

} // namespace mibtree
