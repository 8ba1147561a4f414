#include "zota/backend/node_address.h"

#include "zota/core/property.h"

#include <cstdlib>
#include <map>
#include <strings.h>

namespace {

struct PortRecord {
    const zota_node* node;
    std::uint32_t port;
};

// Keyed by tag. The hierarchy gives no room for a back-end record in the
// node itself, so the record lives here and is trusted only while the tag
// still names the same port node.
std::map<std::uint32_t, PortRecord>& records() {
    static std::map<std::uint32_t, PortRecord> r;
    return r;
}

bool named(const zota_node* node, const char* name) {
    return node && node->name && ::strcasecmp(node->name, name) == 0;
}

bool is_port_node(const zota_node* node) {
    return zota_instance_of(node) &&
           (named(node, "iSCSIPhysicalHBA") || named(node, "NICPhysicalHBA"));
}

} // namespace

bool zota_set_port_record(const zota_node* port_node, std::uint32_t port) {
    if (!is_port_node(port_node) || port == 0) return false;
    records()[port_node->tag] = {port_node, port};
    return true;
}

void zota_drop_port_record(const zota_node* port_node) {
    if (port_node == nullptr) return;
    auto it = records().find(port_node->tag);
    if (it != records().end() && it->second.node == port_node) records().erase(it);
}

std::uint32_t get_port_number(const zota_node* node) {
    for (; node && node->tag != 0; node = node->parent) {
        if (!is_port_node(node)) continue;
        auto it = records().find(node->tag);
        if (it != records().end() && it->second.node == node && get_node(node->tag) == node)
            return it->second.port;
    }
    return kZotaNoPort;
}

std::uint32_t get_domain_id(const zota_node* node) {
    for (; node && node->tag != 0; node = node->parent)
        if (named(node, "LogicalHBA"))
            if (const zota_instance* inst = zota_instance_of(node)) return inst->number;
    return 0;
}

std::uint32_t get_phba_port_number(const zota_node* node) {
    for (; node && node->tag != 0; node = node->parent) {
        if (!named(node, "iSCSIPhysicalHBA") && !named(node, "PortDiscoveryAndConfiguration") &&
            !named(node, "NICPhysicalHBA"))
            continue;
        // The cached text: the port number is set once at discovery, and a
        // handler read here could reach the firmware from inside a handler.
        const zota_property* p = zota_property_of(zota_resolve_link(
            internal_get_node(const_cast<zota_node*>(node), "PortNumber", NODE_PROPERTY)));
        if (p == nullptr) return 0;
        char* end = nullptr;
        unsigned long v = std::strtoul(p->value, &end, 10);
        return end != p->value && *end == '\0' && v <= 0xFFFFFFFFul ? static_cast<std::uint32_t>(v)
                                                                    : 0;
    }
    return 0;
}
