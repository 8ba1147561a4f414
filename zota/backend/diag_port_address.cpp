/*
 * Maps a node in an adapter's subtree to the command address of its physical port. port_address
 * climbs to the node's PortDiscoveryAndConfiguration group and Korvex adapter, reads the group's
 * PortNumber, takes that port's function from the adapter's port bitmap, and picks the iSCSI or
 * NIC PhysicalHBA whose cached PortNumber matches. port_group finds the group for an adapter and
 * port number. Port numbers are compared as decimal text.
 */
#include "zota/backend/diag_port_address.h"

#include "zota/backend/adapters.h"
#include "zota/backend/diag_common.h"
#include "zota/backend/iscsi_walk.h"
#include "zota/backend/maint_status.h"
#include "zota/backend/node_address.h"
#include "zota/core/status.h"
#include "zota/os/wire/command_wire.h"

#include <cstdio>

namespace zx::diag {

namespace st = zx::status;
namespace wire = zx::wire;

// On any failure it records kNoPhbaForPort as the last status and returns false before writing to
// out.
bool port_address(zota_node* node, PortAddress* out) {
    zota_node* group = zx::walk::ancestor(node, "PortDiscoveryAndConfiguration");
    zota_node* adapter = zx::walk::ancestor(node, "Korvex");
    std::uint32_t physical = 0;
    if (group == nullptr || adapter == nullptr ||
        !parse_whole(zx::walk::cached(group, "PortNumber"), &physical)) {
        zota_set_last_status(st::kNoPhbaForPort, "The port has no PortNumber.");
        return false;
    }
    const std::uint32_t a = get_kx_instance(adapter);
    const std::uint32_t function = get_port_bitmap(a, physical);
    // A function other than kPortIscsi or kPortNic leaves kind null, so nothing is searched and
    // the lookup fails below.
    const char* kind = function == kPortIscsi ? "iSCSIPhysicalHBA"
                       : function == kPortNic ? "NICPhysicalHBA"
                                              : nullptr;
    char text[16];
    std::snprintf(text, sizeof text, "%u", physical);
    zota_node* port = nullptr;
    // For physical 2 only a PortNumber cached exactly as "2" matches; when several match, the last
    // one wins.
    if (kind != nullptr)
        for (zota_node* p : zx::walk::instances(adapter, kind))
            if (const char* n = zx::walk::cached(p, "PortNumber"); n && std::string_view(n) == text)
                port = p;
    const std::uint32_t instance = port ? get_port_number(port) : kZotaNoPort;
    if (instance == kZotaNoPort) {
        zota_set_last_status(st::kNoPhbaForPort, "There is no PhysicalHBA for the port.");
        return false;
    }
    out->port = instance;
    out->domain = get_domain_id(port);
    out->physical_port = physical;
    out->protocol = function == kPortIscsi ? wire::kProtocolIscsi : wire::kProtocolNic;
    out->adapter_instance = a;
    return true;
}

// Returns the first matching group, or null when none matches.
zota_node* port_group(zota_node* adapter, std::uint32_t physical_port) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", physical_port);
    for (zota_node* g : zx::walk::instances(adapter, "PortDiscoveryAndConfiguration"))
        if (const char* n = zx::walk::cached(g, "PortNumber"); n && std::string_view(n) == text)
            return g;
    return nullptr;
}

} // namespace zx::diag
