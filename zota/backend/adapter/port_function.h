// Where a per-port handler's commands go. A node inside a
// PortDiscoveryAndConfiguration group has no port record above it, so its
// own walk would end at ROOT and address every port of every adapter; these
// look the group's PortNumber up in the adapter's port map instead and name
// the one function (iSCSI or NIC) that carries that physical port.
//
// The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

struct zota_port_function {
    zota_node* adapter = nullptr;
    zota_node* port_node = nullptr; // the iSCSIPhysicalHBA or NICPhysicalHBA carrying the port
    std::uint32_t port = 0;         // its 1-based port instance, never all ports
    std::uint32_t domain = 0;       // commands to a physical port go to domain 0
    std::uint32_t port_number = 0;  // the physical port on the adapter
    std::uint32_t protocol = 0;     // 1 iSCSI, 2 NIC
    std::uint32_t adapter_instance = 0;
};

// Physical port port_number of the adapter, through its port map: the
// function the map names and the lowest port node of that kind whose
// PortNumber is port_number. False when the map names neither function for
// the port or no such node (with a port record) exists.
bool zota_adapter_port_function(zota_node* adapter, std::uint32_t port_number,
                                zota_port_function& out);

// The physical port of a per-port node: the PortNumber of the enclosing
// PortDiscoveryAndConfiguration, iSCSIPhysicalHBA or NICPhysicalHBA group,
// mapped as above. False when the node is in no such group, its PortNumber
// is not a number, or the map names no function.
bool zota_node_port_function(zota_node* node, zota_port_function& out);
