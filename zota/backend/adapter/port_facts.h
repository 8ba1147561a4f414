// Port and host facts that land in node properties: PCI location, driver
// details, NIC interface name, MTU, link-down reason, MAC address, PCI
// Express link and the virtual functions of a NIC port.
//
// Every function that sends a driver request returns kZotaStatusPortsChanged
// (zota/os/transport.h) as it gets it and touches no node afterwards: the
// hierarchy its caller holds is due for a rebuild. Otherwise 0 on success
// and 1 on failure unless said below. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>

// Bus, device and function of the port's controller attributes, each as
// "0x%x" text.
std::uint32_t ZOTA_get_pci_bdf(std::uint32_t port, std::span<char> bus, std::span<char> device,
                               std::span<char> function, std::uint32_t protocol);
// "DriverVersion" and "DriverName" of the port node's "Driver" group.
// Protocols other than 1 and 2 set nothing and answer 0.
std::uint32_t ZOTA_get_driver_details(zota_node* port_node, std::uint32_t port,
                                      std::uint32_t protocol);
// The NIC port's driver details; failures are logged, not returned.
std::uint32_t ZOTA_update_nicphba(zota_node* node, std::uint32_t nic_port);
std::uint32_t ZOTA_update_nic_ifname(zota_node* node, std::uint32_t nic_port);
std::uint32_t ZOTA_get_nic_mtusize(zota_node* node, std::uint32_t nic_port);
// "PHYLinkDownReason" of the node.
std::uint32_t ZOTA_get_over_temperature(zota_node* node, std::uint32_t nic_port);
// "MACAddress" of the node, the NIC port's current address; also copied to
// value (256 bytes) when given. Failure records status 245.
std::uint32_t ZOTA_get_nic_macaddress(zota_node* node, char* value);
// Not possible on this host: records status 69.
std::uint32_t ZOTA_set_nic_macaddress(zota_node* node, const char* value);
// The host does not report these for a NIC port: "N/A". 1 when the node has
// no such property.
std::uint32_t ZOTA_get_address_origin(zota_node* node);
std::uint32_t ZOTA_get_nic_iftype(zota_node* node);
std::uint32_t ZOTA_get_nic_subnetmask(zota_node* node);
std::uint32_t ZOTA_get_nic_gateway(zota_node* node);
std::uint32_t ZOTA_get_nic_ipaddress(zota_node* node, char* text); // text: 256 bytes
// Nothing to do on this host.
std::uint32_t zota_get_all_nic_domain();
std::uint32_t ZOTA_update_nic_port_number(zota_node* node, std::uint32_t nic_port);
// PCI Express link speed ("2.5GT/s", "5.0GT/s", "8.0GT/s", "16.0GT/s" for
// speed codes 1 to 4, "Unknown" for others) when property is "PCIExpressLinkSpeed"
// (any case), else link width ("x8"), into text (256 bytes). Chip type 4
// reads through the Tamrin request on a NIC port; the others with the PCI
// configuration command through the function of the node (a NICPhysicalHBA
// or an iSCSIPhysicalHBA). A failed read records status 120.
std::uint32_t ZOTA_get_pci_express_data(std::uint32_t port, std::uint32_t domain,
                                        std::uint32_t port_number, std::uint32_t chip_type,
                                        zota_node* node, const char* property, char* text);
// The number of virtual functions of a NIC port; with create 1, one
// NICLogicalHBA under node for each.
std::uint32_t ZOTA_Get_VF_Info(std::uint32_t nic_port, std::uint32_t* count, std::uint32_t create,
                               zota_node* node);
