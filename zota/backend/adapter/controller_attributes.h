// An adapter's identity and its ports' attributes, from the controller
// attribute record, and the on-die temperature, from the additional one.
// The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>
#include <string>

// Reads the port's controller attributes into the adapter node, the port
// node and its PCI group. protocol 1 reads through the iSCSI function and
// fills the iSCSI-only values too; 2 reads through the NIC function. mode is
// not looked at. 0; 1 when a node is missing or a property write failed (all
// are tried); else the command's status, with status 108 recorded (the
// ports-changed status is passed on untouched).
std::uint32_t get_cntr_attribs(std::uint32_t port, std::uint32_t port_number,
                               std::uint32_t logical_hba, zota_node* port_node, std::uint32_t mode,
                               std::uint32_t protocol);

// The Capabilities text of a supported-modes word.
std::string supported_modes_text(std::uint32_t modes);
// The FirmwareStatus text of a firmware status byte.
const char* firmware_status_text(std::uint8_t status);

// Property handlers.
std::uint32_t handle_kx_controller_properties(zota_node* property, char* buffer,
                                              std::uint32_t operation);
std::uint32_t handle_iscsi_phba_props(zota_node* property, char* buffer, std::uint32_t operation);
std::uint32_t handle_phba_props(zota_node* property, char* buffer, std::uint32_t operation);
std::uint32_t handle_kx_temperature(zota_node* property, char* buffer, std::uint32_t operation);
