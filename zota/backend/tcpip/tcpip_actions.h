// The changes an operator makes to an iSCSI port's TCP/IP stack: the static
// address, DHCP, VLAN, default gateway, static routes and ARP entries, and
// ping. Each change is checked against what the firmware holds now (the
// interface is read again first), and the ones that can cut a boot session
// off are refused while one is open. The caller holds the library lock.
#pragma once

#include "zota/backend/tcpip/tcpip.h"
#include "zota/core/hierarchy.h"

#include <cstdint>

namespace zota::status {
inline constexpr std::uint32_t kAddressSetByDhcp = 42; // address or gateway while DHCP is on
inline constexpr std::uint32_t kBootSessionOpen = 43;  // a boot session uses the stack
inline constexpr std::uint32_t kPingFailed = 52;
inline constexpr std::uint32_t kAddressUnchanged = 55; // success, nothing sent
inline constexpr std::uint32_t kDhcpUnchanged = 56;    // success, nothing sent
inline constexpr std::uint32_t kDuplicateAddress = 68; // the firmware's address state 47
inline constexpr std::uint32_t kIpEntryFailed = 121;
inline constexpr std::uint32_t kDhcpReleaseFailed = 122;
inline constexpr std::uint32_t kVlanFailed = 123;
inline constexpr std::uint32_t kRouteEntryFailed = 128;
inline constexpr std::uint32_t kArpEntryFailed = 129;
inline constexpr std::uint32_t kGatewayFailed = 131;
inline constexpr std::uint32_t kDhcpEnableFailed = 134;
inline constexpr std::uint32_t kSessionsOpenForAddress = 164; // a boot session, address change
} // namespace zota::status

// Where a port's stack is changed: its TCPIPConfiguration group, the port
// node and the command address (domain 0: the stack is the port's).
struct zota_tcpip_port {
    zota_node* tcpip = nullptr;
    zota_node* phba = nullptr;
    std::uint32_t port = 0;
    std::uint32_t port_number = 0;
    std::uint32_t interface_id = 0;
};

// The stack of the TCPIPConfiguration group that node is or lies under,
// with the interface read afresh from the firmware (its properties then show
// the current state). 0, or the read's status.
std::uint32_t zota_tcpip_port_of(zota_node* node, zota_tcpip_port& out);

// 1 when a session of any logical HBA of the physical HBA is a boot session
// (asked of the firmware, so one the tree has not seen yet counts), with
// status 43 recorded; also 1 when the sessions cannot be read, with the
// read's status recorded. 0 when no boot session is open.
std::uint32_t check_for_boot_session(zota_node* physical_hba);

// 0 when no boot session is open on the port; else code recorded and
// returned (or, when the sessions could not be read, the read's status).
std::uint32_t zota_tcpip_guard(const zota_tcpip_port& p, std::uint32_t code);

// Deletes the interface's static address from the firmware, refused while a
// boot session is open. 0, or the status recorded (43, 121).
std::uint32_t delete_ip_from_firmware(const zota_tcpip_port& p, const char* address,
                                      const char* mask);

// 0 when the address answers a ping from the port, else status 52 (or 16
// for a text that is no host address) recorded and returned.
std::uint32_t pingtargetip(std::uint32_t port, std::uint32_t port_number, const char* address);

// A command's failure as the action's status, code, recorded and returned.
// The ports-changed status goes back as it is (nothing more is sent or
// touched); a command the adapter did not answer in time keeps code, and its
// message says so.
std::uint32_t zota_tcpip_command_failed(std::uint32_t s, std::uint32_t code);

// The end of every successful change: writes the configuration signature
// and, for a change of the interface (address, DHCP, VLAN, gateway), records
// the port's TCP/IP state for replay from the values the tree holds (read
// back, or the applied ones when the adapter could not be read back).
void zota_tcpip_changed(const zota_tcpip_port& p, bool interface);

std::uint32_t do_ConfigureIPAddress(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DHCPEnable(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DHCPDisable(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_ConfigureVLAN(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_VLANDisable(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DeleteDefaultGateway(zota_node* group, zota_node* action, zota_params& params);
// Deletes the port's default gateway as the firmware holds it (nothing to do
// when it holds none), refused while a boot session is open. 0, or the
// status recorded (43, 98, 131).
std::uint32_t zota_delete_default_gateway(const zota_tcpip_port& p);
std::uint32_t handle_DefaultGateway(zota_node* property, char* buffer, std::uint32_t operation);

std::uint32_t do_AddRouteTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DeleteRouteTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_RefreshRouteTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_AddARPTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_DeleteARPTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_RefreshARPTableEntry(zota_node* group, zota_node* action, zota_params& params);
std::uint32_t do_Ping(zota_node* group, zota_node* action, zota_params& params);

// Registers the handlers above by their catalogue names.
void zota_register_tcpip_action_handlers();
