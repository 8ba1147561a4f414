// Command transport: frames one adapter command, sends it through the iSCSI
// port device or the NIC device (inside the NIC envelope), copies the answer
// back and maps the firmware's status to a library status.
//
// Every entry point takes the command's header version as its last argument
// (0 unless the command is a version-1 command): the version travels with the
// command instead of through a process-wide flag, and the transport lock
// keeps two threads from interleaving on the NIC device handle.
#pragma once

#include "zota/core/zota.h"

#include <cstdint>
#include <mutex>
#include <span>

// Statuses the transport itself produces besides the firmware mapping.
inline constexpr std::uint32_t kZotaStatusFailed = 1;
// The NIC ports changed under a command; nothing was sent. The command's
// caller must stop and touch no hierarchy node; the registered handler has
// been told to rebuild. A code of its own: no library or firmware status
// (the library's "Resource Busy", a delete's "still linked") is ever read as
// a change of ports.
inline constexpr std::uint32_t kZotaStatusPortsChanged = ZOTA_PORTS_CHANGED;
inline constexpr std::uint32_t kZotaStatusArmTimeout = 282; // EIO from the iSCSI pass-through

inline constexpr std::uint8_t kDirectionNone = 0;
inline constexpr std::uint8_t kDirectionRead = 1;
inline constexpr std::uint8_t kDirectionWrite = 2;
inline constexpr std::uint8_t kDirectionBoth = 3;

namespace zx::os {
// Serialises every use of a driver handle in this process.
std::unique_lock<std::recursive_mutex> transport_lock();
} // namespace zx::os

// Called (under the transport lock) when a NIC command finds that the number
// of NIC ports changed. It must not rebuild anything itself: callers up the
// stack still hold nodes of the current hierarchy. It should only note that a
// rebuild is due; the back end runs the rebuild when no node is in use.
using zota_port_change_handler = void (*)(std::uint32_t old_count, std::uint32_t new_count);
void zota_os_set_port_change_handler(zota_port_change_handler handler);

// Re-opens the NIC device and re-enumerates the NIC ports. Returns 0 when
// the count is unchanged (the NIC device stays open in nic_port_instances[0]),
// kZotaStatusPortsChanged when it changed (device closed, handler told), and
// kZotaStatusFailed when the ports could not be counted (device closed): a
// count that failed says nothing about the ports, so nothing is rebuilt.
std::uint32_t zota_os_refresh_nic_ports();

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
