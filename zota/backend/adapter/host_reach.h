// Start-up's account of the host for ZOTA_get_host_state: when no adapter
// port was found, whether the driver answered "none" or could not be asked.
#pragma once

#include "zota/os/devices.h"

#include <cstdint>
#include <string>

// From what the port enumeration met: with no port found, records the host
// as without adapters or its driver as unreachable (naming the setting,
// socket or device node at fault); NIC ports the driver listed but that
// could not be used make an adapter unreadable either way.
void zota_account_for_ports(std::uint32_t iscsi_ports, std::uint32_t nic_ports);

// Why the last NIC port count failed (the device node did not open, the chip
// information did not come, the interface names could not be read), or ""
// when it did not fail.
std::string zota_nic_failure(const NicReach& reach);
