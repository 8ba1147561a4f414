// Replay records: which action, run again on a fresh hierarchy, recreates
// the state a group holds now. The hierarchy persistence writes them out and
// replays them in the order they were first recorded. The caller holds the
// library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

// Records on group that running action (a node of `node`, the group the
// action runs on) with params (six slots; null for none) recreates it. The
// first record of a group gives it the next replay priority; a later record
// replaces the action and parameters and keeps the priority. With a null
// action the group only receives its priority. 0, or 1 when group is not a
// group node or action is given without node.
std::uint32_t backend_make_persistent(zota_node* group, zota_node* node, zota_node* action,
                                      const zota_params* params);

// Records the CHAP state of the first of portal, target, logical HBA that is
// given: ConfigureCHAP with its settings on the options' Authentication, or
// DeleteCHAP when no CHAP method is set. 0, or 1 when a node or property is
// missing.
std::uint32_t backend_chap_persistence(zota_node* logical_hba, zota_node* send_target_portal,
                                       zota_node* target);

// Records the TCP/IP state of a physical HBA: the VLAN (ConfigureVLAN or
// VLANDisable, on its Network group) and the address (ConfigureIPAddress or
// DHCPEnable, on TCPIPConfiguration). A given logical HBA receives its replay
// priority too. 0, or 1 when a node or property is missing.
std::uint32_t backend_special_persistance(zota_node* logical_hba, zota_node* physical_hba);

// The same from the values the physical HBA's TCPIPConfiguration group holds
// now, without asking the adapter: for the end of a change that has just put
// them there, which must be recorded even when the adapter cannot be read
// back at that moment.
std::uint32_t zota_tcpip_state_persistence_held(zota_node* physical_hba);
