// Area nic/: the NIC function and the port side of an adapter (event log,
// VPD, erase, speeds, DCB, NC-SI, SR-IOV, vNIC, extended FAT logging). It may
// call shared/, adapter/, iscsi/ and maintenance/ (output files), and
// zota/core, zota/schema and zota/os.
//
// The NIC, port and DCB side of the back end: the firmware event log, vital
// product data, configuration erase, port speed and link, NC-SI and SR-IOV.
// The caller holds the library lock for all of these.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>

// Registers the handlers of this side by their catalogue names.
void zota_register_nic_handlers();

// ---- Event log ----

// Replaces the adapter's EventLogEntry instances with the firmware's log,
// read through the given port. 0, 1, or the status of the deletion.
std::uint32_t get_eventlog_entries(std::uint32_t port, std::uint32_t lhba,
                                   std::uint32_t port_number, zota_node* adapter,
                                   std::uint32_t mode);
// Turns an event log answer into EventLogEntry instances under the
// EventLog group; never reads past the answer or makes more instances than
// the group allows. 0, or 1 when an entry cannot be created.
std::uint32_t Fill_EventLog_Entries(std::span<const std::uint8_t> buffer, zota_node* event_log);
// Start-up: the adapter's log through its first port; skipped on Tamrin.
std::uint32_t ZOTA_get_all_eventlog(zota_node* adapter);

// ---- Extended FAT logging ----

// Start-up: the ARM firmware's logging limits into ExtFATData and one
// ExtFATModule (with one ExtFATMode per supported mode) per module it lists.
// An adapter without the commands keeps the defaults and succeeds.
std::uint32_t ZOTA_get_extfat_modes(zota_node* adapter);

// ---- NC-SI ----

// Start-up: the adapter's NC-SI attributes and, on KX2 with NC-SI active,
// its two configuration groups.
std::uint32_t ZOTA_get_all_ncsi(zota_node* adapter);

// ---- Erase ----

// Sends the erase of one configuration region (wire::kRegion*) through the
// function the protocol names (1 iSCSI, 2 NIC). The command's status.
std::uint32_t zota_erase_region(std::uint32_t port, std::uint32_t port_number,
                                std::uint32_t protocol, std::uint32_t region);

// Erases a NIC function's configuration region. 0 (status 183), 54 when the
// machine must be rebooted at once (status 238), or the command's status.
std::uint32_t ZOTA_EraseNICConfiguration(zota_node* nic);

// ---- Registration of each part ----
void zota_register_eventlog_handlers();
void zota_register_erase_handlers();
void zota_register_port_speed_handlers();
void zota_register_vpd_handlers();
void zota_register_ncsi_handlers();
void zota_register_extfat_handlers();
void zota_register_vnic_handlers();
void zota_register_sriov_handlers();

// ---- Vital product data ----

// Bytes per segment: two hexadecimal digits each, so a segment's text (254
// characters) always fits a value, and no byte is split between segments.
inline constexpr std::size_t kVpdSegmentBytes = 127;
// Writes bytes as lowercase hexadecimal into the properties prefix<first>,
// prefix<first+1>, ... (at most count of them), kVpdSegmentBytes bytes each.
// Bytes past the last segment the group has are logged, never split. The
// number of segments written.
std::uint32_t zota_write_hex_segments(zota_node* group, const char* prefix, std::uint32_t first,
                                      std::uint32_t count, std::span<const std::uint8_t> bytes);
// Reads size bytes at offset of the adapter's FRU store into the FRUVPD
// group: block zero (data type 0) into FRUVPDData0..8, block one (1) into
// FRUVPDData9 and 10. 0 or 1.
std::uint32_t ZOTA_read_FRU_VPD(std::uint32_t offset, std::uint32_t size, std::uint32_t data_type,
                                zota_node* fru, zota_node* adapter);

// ---- DCBX ----

// Reads the DCBX configuration of a PortDiscoveryAndConfiguration group's
// port and fills its DCBX groups (the PG and ApplicationTLV instances
// replaced). 0, or the command's status (the groups keep what they had).
std::uint32_t zota_load_port_dcbx(zota_node* port);
