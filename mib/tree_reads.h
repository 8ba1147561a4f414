// Small reads of the library's tree by name, shared by the snapshot's walk
// and the cell reads: each answers false when the library cannot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mibtree {

// Every instance number of the group under parent, however many there are.
std::vector<std::uint32_t> instances_of(std::uint32_t parent, const char* group);
// The child group of that name.
bool child_group(std::uint32_t parent, const char* name, std::uint32_t& tag);
// The instance group "<group><number>" under parent, and its serial.
bool instance_node(std::uint32_t parent, const char* group, std::uint32_t number,
                   std::uint32_t& tag, std::uint64_t& serial);
// Every instance group "<group><number>" under parent that can be read,
// with its number and serial, in ascending number order. Many instances are
// found in one pass over the parent's children: looked up one by one, each
// would be a pass of its own.
struct InstanceNode {
    std::uint32_t number;
    std::uint32_t tag;
    std::uint64_t serial;
};
std::vector<InstanceNode> instance_nodes(std::uint32_t parent, const char* group);
// A property's value by name.
bool read_property(std::uint32_t node, const char* property, std::string& text);
// A node's display name.
bool node_name(std::uint32_t node, std::string& name);
// Follows a path ("up/InitiatorDefaultLoginOptions") of group names from a
// node; "up" is the parent.
bool follow(std::uint32_t node, std::string_view path, std::uint32_t& out);

} // namespace mibtree
