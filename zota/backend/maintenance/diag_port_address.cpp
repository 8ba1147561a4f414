/*
 * Turns a node into the address a per-port diagnostic command needs, by asking the port map for
 * the node's own port function. It also finds a port's PortDiscoveryAndConfiguration group from
 * its physical port number.
 */
#include "zota/backend/maintenance/diag_port_address.h"

#include "zota/backend/adapter/port_function.h"
#include "zota/backend/maintenance/diag_common.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/status.h"

#include <cstdio>

namespace zota::diag {

namespace st = zota::status;

bool port_address(zota_node* node, PortAddress* out) {
    zota_port_function f;
    // A failed lookup and a function with no port are both refused with the same recorded status.
    if (!zota_node_port_function(node, f) || f.port == kZotaNoPort) {
        zota_set_last_status(st::kNoPhbaForPort, "There is no PhysicalHBA for the port.");
        return false;
    }
    out->port = f.port;
    out->domain = f.domain;
    out->physical_port = f.port_number;
    out->protocol = f.protocol;
    out->adapter_instance = f.adapter_instance;
    return true;
}

zota_node* port_group(zota_node* adapter, std::uint32_t physical_port) {
    char text[16];
    // The number is compared as exact decimal text with each group's cached PortNumber, and the
    // first match wins, so port 2 matches 2 but not 02.
    std::snprintf(text, sizeof text, "%u", physical_port);
    for (zota_node* g : zota::walk::instances(adapter, "PortDiscoveryAndConfiguration"))
        if (const char* n = zota::walk::cached(g, "PortNumber"); n && std::string_view(n) == text)
            return g;
    return nullptr;
}

} // namespace zota::diag
