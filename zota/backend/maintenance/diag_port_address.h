// Where a per-port diagnostic's commands go: the port's own iSCSI or NIC
// function, found from the group's PortNumber through the adapter's port
// map. Never every port: a group that maps to no function has no address.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

namespace zota::diag {

struct PortAddress {
    std::uint32_t port = 0; // 1-based port instance of the function
    std::uint32_t domain = 0;
    std::uint32_t physical_port = 0;
    std::uint32_t protocol = 0; // 1 iSCSI, 2 NIC
    std::uint32_t adapter_instance = 0;
};

// The address of the port group (a PortDiscoveryAndConfiguration node, or
// any node below one); false, with a status recorded, when the port has
// no function of its own.
bool port_address(zota_node* node, PortAddress* out);

// The PortDiscoveryAndConfiguration group of the adapter whose PortNumber is
// the given physical port; null if none.
zota_node* port_group(zota_node* adapter, std::uint32_t physical_port);

} // namespace zota::diag
