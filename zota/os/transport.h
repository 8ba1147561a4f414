// Command transport: frames one adapter command, sends it through the iSCSI
// port device or the NIC device (inside the NIC envelope), copies the answer
// back and maps the firmware's status to a library status.
//
// Every entry point takes the command's header version as its last argument
// (0 unless the command is a version-1 command): the version travels with the
// command instead of through a process-wide flag, and the transport lock
// keeps two threads from interleaving on the NIC device handle.
#pragma once

#include "zota/os/os_status.h"

#include <cstdint>
#include <span>

inline constexpr std::uint8_t kDirectionNone = 0;
inline constexpr std::uint8_t kDirectionRead = 1;
inline constexpr std::uint8_t kDirectionWrite = 2;
inline constexpr std::uint8_t kDirectionBoth = 3;

std::uint32_t IssueIOCTL(std::uint32_t handle, std::uint8_t opcode, std::uint8_t subsystem,
                         std::uint32_t request_length, std::span<std::uint8_t> buffer,
                         std::uint8_t domain, std::uint8_t port_number, std::uint32_t protocol,
                         std::uint32_t port, std::uint8_t version = 0);

std::uint32_t Send_Ioctl_PayLoad(std::uint32_t handle, std::uint8_t opcode, std::uint8_t subsystem,
                                 std::uint16_t request_length, std::uint16_t total_length,
                                 std::uint8_t* payload, std::uint8_t direction, std::uint8_t domain,
                                 std::uint8_t port_number, std::uint32_t protocol,
                                 std::uint32_t port, std::uint8_t version = 0);

std::uint32_t IssueIOCTLWithPayLoad(std::uint32_t port, std::uint8_t opcode, std::uint8_t subsystem,
                                    std::uint16_t request_length, std::uint16_t total_length,
                                    std::uint8_t* payload, std::uint8_t direction,
                                    std::uint8_t domain, std::uint8_t port_number,
                                    std::uint8_t version = 0);

std::uint32_t IssueNICIOCTLWithPayLoad(std::uint32_t port, std::uint8_t opcode,
                                       std::uint8_t subsystem, std::uint16_t request_length,
                                       std::uint16_t total_length, std::uint8_t* payload,
                                       std::uint8_t direction, std::uint8_t domain,
                                       std::uint8_t port_number, std::uint8_t version = 0);

std::uint32_t Send_Ioctl_Get_PayLoadSize(std::uint32_t handle, std::uint8_t opcode,
                                         std::uint8_t subsystem, std::uint16_t request_length,
                                         std::uint16_t total_length, std::uint8_t* payload,
                                         std::uint16_t* size, std::uint8_t domain,
                                         std::uint8_t port_number, std::uint32_t protocol,
                                         std::uint32_t port, std::uint8_t version = 0);

std::uint32_t GetIOCTLPayLoadSize(std::uint32_t port, std::uint8_t opcode, std::uint8_t subsystem,
                                  std::uint16_t request_length, std::uint16_t total_length,
                                  std::uint8_t* payload, std::uint16_t* size, std::uint8_t domain,
                                  std::uint8_t port_number, std::uint8_t version = 0);

std::uint32_t GetNICIOCTLPayLoadSize(std::uint32_t port, std::uint8_t opcode,
                                     std::uint8_t subsystem, std::uint16_t request_length,
                                     std::uint16_t total_length, std::uint8_t* payload,
                                     std::uint16_t* size, std::uint8_t domain,
                                     std::uint8_t port_number, std::uint8_t version = 0);

// Transport failure -> library status: 282 and the ports-changed status pass
// through, anything else is a plain failure.
std::uint32_t ZotaStatusFromHBAStatus(std::uint32_t transport_status);

// Firmware status -> library status; records the last status for the rows
// that carry a message. The subsystem matters for status 31 only.
std::uint32_t ZotaStatusFromIOCTLResponse(std::uint8_t status, std::uint8_t additional_status,
                                          std::uint8_t opcode, std::uint8_t subsystem);
