// The statistics fetchers behind the iSCSIStatistics group of a logical HBA
// and the iSCSISessionStatistics group of a session, and the property
// handlers of the iSCSI attribute and statistics groups.
//
// A fetcher refreshes every property of its group from one answer (a batched
// series of them for the session statistics) and returns 0, or non-zero with
// the last status recorded.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

std::uint32_t get_NodeAttr_Params(std::uint32_t port, std::uint32_t domain,
                                  std::uint32_t port_number, zota_node* lhba, std::uint32_t mode);
std::uint32_t get_intr_stats_Params(std::uint32_t port, std::uint32_t domain,
                                    std::uint32_t port_number, zota_node* lhba, std::uint32_t mode);
std::uint32_t get_login_stats_Params(std::uint32_t port, std::uint32_t domain,
                                     std::uint32_t port_number, zota_node* lhba,
                                     std::uint32_t mode);
// The session's row of the batched session statistics. Status 27 (recorded)
// when the firmware no longer lists the session; 1 with status 34 recorded
// when it lists it but gives it no row (the session is closed). While a read
// window is set, every other session of the same batch takes its row from
// the same answer (see coherence.h).
std::uint32_t get_ssnAttr_Params(std::uint32_t port, std::uint32_t domain,
                                 std::uint32_t port_number, zota_node* session, std::uint32_t mode);

// The initiator name and alias are one setting for the whole host: value is
// written to the first logical HBA (instance 0) of every iSCSI port.
// property is an "InitiatoriSCSIName" or "InitiatorAlias" property node.
std::uint32_t ZOTA_set_initatorIQN_alias(zota_node* property, const char* value);

// Property handlers (node, 256-byte value, operation 0 get / 1 set).
std::uint32_t handle_NodeAttr_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_intrInstStat_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_intrLoginStat_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_SsnAttr_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_session_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_connection_properties(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_name_params(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_TargetAlias(zota_node* property, char* value, std::uint32_t op);
std::uint32_t handle_iSCSIPhysicalHBA_LogicalHBA_Enabled(zota_node* property, char* value,
                                                         std::uint32_t op);
