// Adapter ports as the drivers expose them: opening the device nodes,
// enumerating NIC ports and their host interface names, and the driver
// requests that are not firmware commands.
#pragma once

#include "zota/os/os_status.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Opens iSCSI nodes 0..n-1; each node that opens takes the next free entry
// from the start of the table. Returns the number opened.
std::uint32_t os_get_port_instances(std::span<std::uint32_t> table);
void os_put_port_instances(std::span<std::uint32_t> table);

// Opens the NIC device into entry 0, enumerates the NIC ports (filling
// zota_glob.nic_port_pci) and their interface names. Returns the number of
// NIC ports, or 0 (device closed) when the names cannot be read.
std::uint32_t os_get_nic_port_instances(std::span<std::uint32_t> table);
// The same count, telling a failed count apart from none: 0 with *count
// set, or 1 (device closed, *count untouched) when the NIC device did not
// open, its chip information could not be read, or the ports were found but
// their interface names could not be read (os_last_nic_reach tells which).
std::uint32_t os_count_nic_ports(std::span<std::uint32_t> table, std::uint32_t* count);
void os_put_nic_port_instances(std::span<std::uint32_t> table);

// What the last NIC port count met, for start-up's account of the host: the
// errno of opening the NIC device (0 when it opened; the driver's control
// node, present whenever the driver is loaded), the ports the driver
// reported, and whether their interface names could not be read.
struct NicReach {
    int open_error = 0;
    std::uint32_t reported = 0;
    bool chip_unread = false; // the device opened; its chip information did not come
    bool names_unread = false;
};
NicReach os_last_nic_reach();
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

// The NIC ports the chip information lists (filling zota_glob.nic_port_pci);
// 0 also when it cannot be read. The second form tells that apart: false
// when the request failed.
std::uint32_t enumerate_kx_nics();
bool enumerate_kx_nics(std::uint32_t* count);
std::uint32_t get_interface_names(std::uint32_t count);
// The esx.conf key of a NIC port, "003:00.1/vmkname".
std::string esx_conf_key(zota::wire::PciLocation at);
std::uint32_t os_prepare_device_for_removal();

// Driver requests that are not firmware commands.
std::uint32_t ioctl_get_vmhba_name(std::uint32_t port, std::span<char> name);
std::uint32_t ioctl_get_mtu(std::uint32_t nic_port,
                            std::span<std::uint8_t, zota::wire::kPortAnswerBytes> answer);
std::int32_t ioctl_get_chipinfo(std::uint32_t port,
                                std::span<std::uint8_t, zota::wire::kChipInfoBytes> record);
std::uint32_t ioctl_get_virt_f_info(std::uint32_t nic_port,
                                    std::span<std::uint8_t, zota::wire::kPortAnswerBytes> answer,
                                    std::uint32_t* count);
std::uint32_t ioctl_tamrin_read_pci_conf(std::uint32_t nic_port, std::uint32_t* value);
// Reads data.size() bytes of a Tamrin NIC function's PCI configuration space
// from offset, with the NIC device's configuration request.
std::uint32_t ZOTA_get_tamrin_pci_data(std::uint32_t nic_port, std::uint32_t offset,
                                       std::span<std::uint8_t> data);
