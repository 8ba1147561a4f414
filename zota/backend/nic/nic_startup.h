// The start-up's calls into the NIC, port and DCB side: each adapter's event
// log, its port discovery and DCB configuration, the extended-FAT logging
// modes and the NC-SI attributes. Tests may install their own steps.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

struct zota_nic_startup {
    std::uint32_t (*event_log)(zota_node* adapter);             // ZOTA_get_all_eventlog
    std::uint32_t (*port_discovery_config)(zota_node* adapter); // get_port_discovery_config
    std::uint32_t (*extfat_modes)(zota_node* adapter);
    std::uint32_t (*ncsi_attributes)(zota_node* adapter);
};

// Builds one PortDiscoveryAndConfiguration group for each physical port
// (0..3) that the adapter's port map gives a function, with its PortNumber
// (a port that has its group already keeps it), and loads each port's DCBX
// groups. 0, or 1 when a group cannot be built.
std::uint32_t get_port_discovery_config(zota_node* adapter);

// Installs the steps; a null member keeps the default.
void zota_set_nic_startup(const zota_nic_startup& steps);
// The steps in force (skipped ones included).
const zota_nic_startup& zota_nic_startup_steps();
