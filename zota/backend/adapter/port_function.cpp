/*
 * Resolves a node, or an adapter and port number, to the one port function that carries that
 * physical port. zota_node_port_function climbs to the enclosing per-port group and its Korvex
 * adapter, reads the group's cached PortNumber, and hands off to zota_adapter_port_function. That
 * function asks the adapter's port bitmap whether the port is iSCSI or NIC, then scans that kind's
 * instances for a node with a port record and the same PortNumber.
 */
#include "zota/backend/adapter/port_function.h"

#include "zota/backend/adapter/adapters.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/os/wire/command_wire.h"

#include <charconv>
#include <cstring>

namespace wire = zota::wire;

namespace {

constexpr const char* kPerPortGroups[] = {"PortDiscoveryAndConfiguration", "iSCSIPhysicalHBA",
                                          "NICPhysicalHBA"};

// A cached PortNumber read as a whole decimal number.
bool port_number_of(zota_node* group, std::uint32_t& out) {
    const char* text = zota::walk::cached(group, "PortNumber");
    // The whole text must parse: "2" gives 2, while "", "2 " and "-1" give false, because
    // from_chars either stops early or matches nothing.
    if (text == nullptr || *text == '\0') return false;
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end;
}

// The nearest enclosing per-port group (or the node itself).
zota_node* per_port_group(zota_node* node) {
    // The node itself is tested first, then each parent in turn. The climb stops at a node whose
    // tag is 0 without testing that node.
    for (; node != nullptr && node->tag != 0; node = node->parent)
        for (const char* name : kPerPortGroups)
            if (zota::walk::named(node, name)) return node;
    return nullptr;
}

} // namespace

bool zota_adapter_port_function(zota_node* adapter, std::uint32_t port_number,
                                zota_port_function& out) {
    if (adapter == nullptr) return false;
    const std::uint32_t instance = zota::walk::instance_number(adapter);
    const std::uint32_t kind = get_port_bitmap(instance, port_number);
    const char* group = kind == kPortIscsi ? "iSCSIPhysicalHBA"
                        : kind == kPortNic ? "NICPhysicalHBA"
                                           : nullptr;
    if (group == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no function carries port %u of adapter %u\n",
               __func__, port_number, instance);
        return false;
    }
    // The first instance that has a port record and a matching PortNumber wins. Nodes whose
    // PortNumber does not parse are skipped and do not end the search.
    for (zota_node* node : zota::walk::instances(adapter, group)) {
        std::uint32_t number = 0;
        const zota_port_record* r = zota_port_record_of(node);
        if (r == nullptr || !port_number_of(node, number) || number != port_number) continue;
        out = zota_port_function{
            .adapter = adapter,
            .port_node = node,
            .port = r->port,
            .domain = 0,
            .port_number = port_number,
            .protocol = kind == kPortIscsi ? wire::kProtocolIscsi : wire::kProtocolNic,
            .adapter_instance = instance,
        };
        return true;
    }
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no %s for port %u of adapter %u\n", __func__, group,
           port_number, instance);
    return false;
}

bool zota_node_port_function(zota_node* node, zota_port_function& out) {
    zota_node* group = per_port_group(node);
    zota_node* adapter = group ? zota::walk::ancestor(group, "Korvex") : nullptr;
    std::uint32_t port_number = 0;
    if (adapter == nullptr || !port_number_of(group, port_number)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: node is in no port of an adapter\n", __func__);
        return false;
    }
    return zota_adapter_port_function(adapter, port_number, out);
}
