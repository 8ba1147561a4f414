// Area tcpip/: an iSCSI port's TCP/IP stack, read (interface, routes, ARP)
// and changed (address, DHCP, VLAN, gateway, routes, ARP, ping). It may call
// shared/, adapter/ and iscsi/ (boot sessions guard a change), and
// zota/core, zota/schema and zota/os.
//
// The TCP/IP state of an iSCSI port as its firmware reports it: the
// interface (address, mask, DHCP, VLAN), the route table and the ARP table,
// read into the port's Network/TCPIPConfiguration group and its RouteTable
// and ARPTable. The caller holds the library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>

// The TCPIPConfiguration group's record: the port and its IP interface.
struct zota_tcpip_record {
    std::uint32_t port = 0;
    std::uint32_t interface_id = 0;
    std::uint32_t reserved[2] = {0, 0};
};

// Reads the port's interface IDs, keeps the port's one in tcpip's record and
// reads the interface into tcpip. 0, or a failure status with status 97
// (IDs) or 98 (interface) recorded; the ports-changed status passes as is.
std::uint32_t get_all_interfaces(std::uint32_t port, std::uint32_t port_number,
                                 std::uint32_t logical_hba, zota_node* tcpip);
std::uint32_t get_if_info_params(std::uint32_t port, std::uint32_t interface_id, zota_node* tcpip,
                                 std::uint32_t logical_hba, std::uint32_t port_number);

// Brings route_table's RouteTableEntry nodes in line with the firmware's
// routes (status 99 when the table cannot be read), and rebuilds
// arp_table's ARPTableEntry nodes from the firmware's ARP table (status 96).
std::uint32_t get_routeEntry_attribs(std::uint32_t port, std::uint32_t port_number,
                                     std::uint32_t logical_hba, zota_node* route_table);
std::uint32_t get_Arp_Entry_attribs(std::uint32_t port, std::uint32_t port_number,
                                    std::uint32_t logical_hba, zota_node* arp_table);

// The read handler of the TCPIPConfiguration properties: every read shows
// the firmware's current state.
std::uint32_t handle_tcpip_properties(zota_node* property, char* buffer, std::uint32_t operation);
