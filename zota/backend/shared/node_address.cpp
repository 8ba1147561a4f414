/*
 * Works out where a node's driver commands go by walking from the node up its parent chain,
 * stopping at the tag-0 root. The port instance comes from the nearest port node with a record,
 * the domain from the nearest LogicalHBA instance, the physical port from a cached PortNumber, and
 * the adapter from a Korvex ancestor. Port records are attached to the node through the core
 * record store.
 */
#include "zota/backend/shared/node_address.h"

#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"

#include <cstdlib>
#include <strings.h>

namespace {

bool named(const zota_node* node, const char* name) {
    return node && node->name && ::strcasecmp(node->name, name) == 0;
}

// Only instances count, not static groups of the same name; names are matched without regard to
// case.
bool is_port_node(const zota_node* node) {
    return zota_instance_of(node) &&
           (named(node, "iSCSIPhysicalHBA") || named(node, "NICPhysicalHBA"));
}

} // namespace

bool zota_set_port_record(zota_node* port_node, std::uint32_t port) {
    // Port 0 is refused because records are 1-based. The call also gives false when the record
    // store cannot attach the record.
    if (!is_port_node(port_node) || port == 0) return false;
    return zota_attach_new_record(port_node, zota_port_record{port}) != nullptr;
}

const zota_port_record* zota_port_record_of(const zota_node* node) {
    return is_port_node(node) ? zota_record_as<zota_port_record>(node) : nullptr;
}

std::uint32_t get_port_number(const zota_node* node) {
    // A record with port 0 is passed over and the walk goes on up. kZotaNoPort keeps "no port"
    // apart from any real port instance.
    for (; node && node->tag != 0; node = node->parent)
        if (const zota_port_record* r = zota_port_record_of(node); r && r->port != 0)
            return r->port;
    return kZotaNoPort;
}

std::uint32_t get_domain_id(const zota_node* node) {
    // A LogicalHBA node that is not an instance is passed over.
    for (; node && node->tag != 0; node = node->parent)
        if (named(node, "LogicalHBA"))
            if (const zota_instance* inst = zota_instance_of(node)) return inst->number;
    return 0;
}

std::uint32_t get_phba_port_number(const zota_node* node) {
    for (; node && node->tag != 0; node = node->parent) {
        // The first node with one of the three names ends the walk: its value or 0 is returned,
        // with no search further up.
        if (!named(node, "iSCSIPhysicalHBA") && !named(node, "PortDiscoveryAndConfiguration") &&
            !named(node, "NICPhysicalHBA"))
            continue;
        // The cached text: the port number is set once at discovery, and a
        // handler read here could reach the firmware from inside a handler.
        const zota_property* p = zota_property_of(zota_resolve_link(
            internal_get_node(const_cast<zota_node*>(node), "PortNumber", NODE_PROPERTY)));
        if (p == nullptr) return 0;
        char* end = nullptr;
        unsigned long v = std::strtoul(p->value(), &end, 10);
        // The whole text must be digits. "3" gives 3. "3a" stops at 'a', and "" leaves end at the
        // start; both give 0. The bound keeps an out-of-range value from being cut down where
        // unsigned long is wider than 32 bits.
        return end != p->value() && *end == '\0' && v <= 0xFFFFFFFFul
                   ? static_cast<std::uint32_t>(v)
                   : 0;
    }
    return 0;
}

std::uint32_t get_kx_instance(const zota_node* node) {
    // The const_cast only satisfies ancestor's parameter type; the walk reads and changes nothing.
    // A Korvex node that is not an instance gives kAnchorNumber, not 0.
    const zota_node* adapter = zota::walk::ancestor(const_cast<zota_node*>(node), "Korvex");
    return adapter ? zota::walk::instance_number(adapter) : 0;
}

zota_cmd_addr zota_cmd_addr_of(const zota_node* node) {
    // Three independent walks. Each missing part comes back as its own default: kZotaNoPort, 0 and
    // 0.
    return {get_port_number(node), get_domain_id(node), get_phba_port_number(node)};
}
