// Area discovery/: finding targets (SendTargets, iSNS, the discovery
// parameters), LUN rescans and the SCSI pass-through. It may call shared/,
// hostfiles/ (saved portals), iscsi/ (the nodes it adds targets to) and
// login/ (a discovery session logs in), and zota/core, zota/schema, zota/os.
//
// Target discovery: SendTargets portals and the discovery session, the
// refresh of a logical HBA's targets, the iSNS server and the discovery
// parameters, the extended timeout of targets, LUN rescans and the SCSI
// commands sent through the pass-through.
//
// Every function runs with the library lock held (an action, a refresh, or a
// property handler called by a public entry point). A failure returns a
// non-zero status having recorded it with its message as the last status.
#pragma once

#include "zota/backend/discovery/discovery_reply.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/core/hierarchy.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// ---- SendTargets ----

// Logs in to the portal's SendTargets service with the portal's login
// options, asks for every target (target_name empty or null) or for the one
// named, and adds what the reply offers; the discovery session is logged out
// again when its login opened it.
// What one discovery did with the targets its reply offered.
struct zota_discovery_tally {
    std::size_t offered = 0;
    std::size_t added = 0; // now in the tree, new or already there
};
std::uint32_t discover_targets(zota_node* stp, zota_node* action, const char* target_name,
                               zota_discovery_tally* tally = nullptr);
// Makes the targets and portals of a reply that the logical HBA lacks: a new
// target as "Discovered" with the portal's options, a new address of a known
// target as a portal whose saved line carries the target's own options.
// 1 when a portal of a known target cannot be made; a new target that cannot
// be made is counted and logged with why. Portals past the most a target
// holds are left out (logged). The tally, when given, counts what was added.
std::uint32_t BuildTargetInfoList(const std::vector<zota::discovery::Target>& reply,
                                  zota_node* lhba, zota_node* stp, zota_node* action,
                                  const char* target_name, zota_discovery_tally* tally = nullptr);
// Reloads the firmware's targets, discovers through every SendTargets
// portal, reloads sessions and LUNs, and reconciles with the saved target
// file. 78 when some portals failed, 1 when a step failed.
std::uint32_t refresh_targets(zota_node* lhba, const char* target_name);

// ---- Extended timeout ----

// Every target of the logical HBA without a session shows the adapter's
// default extended timeout.
std::uint32_t refresh_eto(zota_node* lhba);

// ---- SCSI pass-through ----

// Sends one SCSI command to the session (low 16 bits of its handle) and LUN
// (none: LUN 0) and returns its data. Only commands that read (REPORT LUNS,
// INQUIRY, READ CAPACITY) are sent: anything else, and any write, is refused
// with 3 and nothing is sent. 89 when the pass-through fails, 1 on a check
// condition.
std::uint32_t ConstructSCSIParams(const zota_cmd_addr& a, std::uint32_t handle,
                                  std::optional<std::uint64_t> lun, std::uint8_t direction,
                                  std::span<const std::uint8_t> cdb, std::size_t length,
                                  std::vector<std::uint8_t>& data);
std::uint32_t FetchReadCapacityData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                    std::uint32_t mode, std::vector<std::uint8_t>& data);
std::uint32_t FetchScsiInquiryData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                   std::vector<std::uint8_t>& data);
std::uint32_t FetchLSNInquiryData(const zota_cmd_addr& a, std::uint32_t handle, std::uint64_t lun,
                                  std::vector<std::uint8_t>& data);

// ---- Handlers ----

std::uint32_t do_AddSendTargetPortal(zota_node* discovery, zota_node* action, zota_params& params);
std::uint32_t do_DeleteSendTargetPortal(zota_node* discovery, zota_node* action,
                                        zota_params& params);
std::uint32_t do_DiscoverTargets(zota_node* stp, zota_node* action, zota_params& params);
std::uint32_t do_RefreshAvailableTargets(zota_node* discovery, zota_node* action,
                                         zota_params& params);
std::uint32_t do_ConfigureiSNSServer(zota_node* isns, zota_node* action, zota_params& params);
std::uint32_t do_DeleteiSNSServer(zota_node* isns, zota_node* action, zota_params& params);
std::uint32_t do_DiscoveryiSNSThruDHCP(zota_node* isns, zota_node* action, zota_params& params);
std::uint32_t do_ReScanLUNS(zota_node* target, zota_node* action, zota_params& params);
std::uint32_t do_StdInquiry(zota_node* lun, zota_node* action, zota_params& params);
std::uint32_t do_SCSIWrite(zota_node* lun, zota_node* action, zota_params& params);
std::uint32_t handle_discoveryparams(zota_node* property, char* value, std::uint32_t operation);
std::uint32_t handle_Target_ETO(zota_node* property, char* value, std::uint32_t operation);

// Registers the discovery, iSNS, ETO, LUN and SCSI handlers with the schema.
void zota_register_discovery_handlers();
