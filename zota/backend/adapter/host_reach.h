// Start-up's account of the host for ZOTA_get_host_state: when no adapter
// port was found, whether the driver answered "none" or could not be asked.
#pragma once

#include <cstdint>

// From what the port enumeration met: with no port found, records the host
// as without adapters or its driver as unreachable (naming the setting,
// socket or device node at fault); NIC ports the driver listed but that
// could not be used make an adapter unreadable either way.
void zota_account_for_ports(std::uint32_t iscsi_ports, std::uint32_t nic_ports);
