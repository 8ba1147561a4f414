// The erase of an iSCSI port's configuration: its firmware region, the
// static routes, the default gateway, iSNS, the SendTargets portals and
// targets with their saved lines, the initiator login options and CHAP, and
// the names of the logical HBAs after the first. Everything that could
// refuse the erase (an open session, in the tree or only in the firmware, a
// group or handler missing) is checked before the first change, so a
// refused erase changes nothing. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>

// The EraseConfiguration action of an iSCSIPhysicalHBA: slot 0 empty or "0"
// erases the whole port, another number only that logical HBA (19 when the
// port has none of that number). 0 with status 183 recorded; otherwise the
// failing step's status, or 1, with its status recorded.
std::uint32_t do_EraseConfiguration(zota_node* phba, zota_node* action, zota_params& params);

// Whether the whole port could be erased now: 0, or the refusal's status
// recorded and returned (1 with status 40 for a session; the read's status
// when the firmware's sessions cannot be read). Sends no change.
std::uint32_t zota_iscsi_erase_ready(zota_node* phba);

// Deletes every static route of the port, reloading the table after each
// pass. 0 when none is left; 1 (status recorded) when a node or action is
// missing, a deletion fails, or a pass leaves as many entries as it found
// (the firmware keeps a route it reports deleted).
std::uint32_t ZOTA_delete_available_routes(zota_node* phba);

// Removes every line of the logical HBA from the saved target file. 0 (also
// when there is no file), or 1 with the status recorded and the file
// unchanged.
std::uint32_t erase_targets_from_file(zota_node* lhba);

// Registers do_EraseConfiguration under its catalogue name.
void zota_register_iscsi_erase_handlers();
