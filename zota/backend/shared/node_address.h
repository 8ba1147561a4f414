// Area shared/: what every area uses (where a node's commands go, text
// checks, replay records, walks over the hierarchy) and the installer that
// registers every area's handlers. Only the installer (backend.cpp) calls
// into the areas; the helpers call zota/core and read iscsi/'s status
// names.
//
// Where a node's driver commands go: the port instance of its port node, the
// logical HBA (the command's domain) and the physical port on the adapter.
//
// Port nodes (iSCSIPhysicalHBA, NICPhysicalHBA) carry a port record: the
// 1-based port instance the start-up found them at. The node owns it and it
// goes with the node. The caller holds the library lock for all of these.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

inline constexpr std::uint32_t kZotaNoPort = 0xFFFFFFFFu;

struct zota_port_record {
    std::uint32_t port; // 1-based port instance
};

// Attaches the port record to a port node (any other node, or port 0, is
// refused with false). Replaces an earlier record of the same node.
bool zota_set_port_record(zota_node* port_node, std::uint32_t port);
// The port node's record; null for any other node or a port node without one.
const zota_port_record* zota_port_record_of(const zota_node* node);

// The port instance of the node or its nearest ancestor with a port record;
// kZotaNoPort when the walk reaches ROOT.
std::uint32_t get_port_number(const zota_node* node);
// The instance number of the nearest "LogicalHBA" ancestor; 0 if none.
std::uint32_t get_domain_id(const zota_node* node);
// The instance number of the node's Korvex ancestor (or itself); 0 if none.
std::uint32_t get_kx_instance(const zota_node* node);
// "PortNumber" of the enclosing iSCSIPhysicalHBA, PortDiscoveryAndConfiguration
// or NICPhysicalHBA, as an integer; 0 if none or unreadable.
std::uint32_t get_phba_port_number(const zota_node* node);

// Where a node's driver commands go: the port instance, the logical HBA
// instance (the command's domain) and the physical port on the adapter.
struct zota_cmd_addr {
    std::uint32_t port = 0;
    std::uint32_t domain = 0;
    std::uint32_t port_number = 0;
};
zota_cmd_addr zota_cmd_addr_of(const zota_node* node);
