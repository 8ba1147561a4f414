// The diagnostic actions and the FAT property handler.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>

// Every action has the same shape: the group node it runs on, its action node and its positional
// parameters. It returns a status word.
std::uint32_t do_HostToDDRDMATest(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_RetrieveFATData(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_ClearFATData(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DumpiSCSIPCIConfigRegion(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DumpNICPCIConfigRegion(zota_node* group, zota_node* action, zota_params& params);
// Answers only a get, filling the property's cache with Yes or No and copying that text into
// buffer. Any other operation fails as not implemented.
std::uint32_t handle_FATDataValid(zota_node* property, char* buffer, std::uint32_t operation);
// Entering and leaving loopback read the source and destination port numbers from the first two
// parameters. The loopback test reads them from the fourth and fifth.
std::uint32_t do_EnterLoopBackMode(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_ExitLoopBackMode(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_NetworkLoopBackTest(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_Beacon(zota_node* group, zota_node* action, zota_params& params);
// The port's BeaconState, read from the port (a read-only property).
std::uint32_t handle_BeaconState(zota_node* property, char* value, std::uint32_t operation);
std::uint32_t do_SetPortSpeed(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DumpTransceiverData(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_RunTDR(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_SelfTest(zota_node* group, zota_node* action, zota_params& params);
// The speed code of a mode and speed text; 0 when none matches.
std::uint16_t port_speed_code(const char* mode, const char* speed);
