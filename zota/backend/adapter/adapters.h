// Area adapter/: the adapters and their ports as the start-up finds them
// (one Korvex node per adapter, its physical HBAs, the port map), the
// controller attributes and port facts, the rebuild of a client that attaches
// to a running library. It may call shared/, hostfiles/, iscsi/ and nic/
// (start-up builds their nodes), and zota/core, zota/schema and zota/os.
//
// Which driver ports make up which adapter: one Korvex node per physical
// adapter (ports on the same PCI bus and device), one port node per port,
// and the map of each adapter's physical ports. The caller holds the
// library lock.
#pragma once

#include "zota/core/hierarchy.h"

#include <cstdint>
#include <span>

// What a port found when it looked for its adapter.
inline constexpr std::uint32_t kAdapterNotFound = 0;
inline constexpr std::uint32_t kAdapterFound = 1;
inline constexpr std::uint32_t kAdapterLocationUnknown = 2;

// The functions a physical port carries, as get_port_bitmap answers.
inline constexpr std::uint32_t kPortIscsi = 1;
inline constexpr std::uint32_t kPortNic = 2;
inline constexpr std::uint32_t kPortOther = 4;

// Builds the adapters and their iSCSIPhysicalHBA nodes for iSCSI ports
// 1..valid_hba, then the NICPhysicalHBA nodes for NIC ports 1..nic_valid_hba.
// Ports join an adapter by PCI bus and device: an iSCSI port's as its
// controller attributes give it, all read before any port is placed, a NIC
// port's as the driver's chip information lists it. An iSCSI port whose
// location cannot be read keeps its place, beside the identified port just
// before it in the driver's order (else just after it), as a port marked
// not read (zota/core/unread.h), so that no neighbour takes its name. Both
// answer 0.
std::uint32_t ZOTA_get_all_iscsi();
std::uint32_t ZOTA_get_all_nic();

// Whether an iSCSI port of the hierarchy could not be identified: the names
// of the ports may then not be those of a start-up that read them all.
bool zota_any_port_unidentified();
// Whether start-up could list the NIC functions; when it could not, the next
// refresh counts them again. Given why, an adapter marked not read with that
// reason is added at the end, the place of the NIC-only adapters.
void zota_note_nic_unlisted(bool unlisted, const char* why);
bool zota_nic_unlisted();
// Whether a port marked not read can now be identified.
bool zota_unread_ports_readable();

// Looks for the adapter of an iSCSI (NIC) port among the adapters built so
// far; on kAdapterFound its instance number goes to adapter as decimal text.
// kAdapterLocationUnknown when the iSCSI port's location cannot be read.
std::uint32_t check_for_iscsi(std::uint32_t port, std::span<char> adapter);
std::uint32_t check_for_nicphba(std::uint32_t port, std::span<char> adapter);

// The port node of the adapter whose PortNumber is port_text, NIC ports
// first; null if none.
zota_node* get_valid_phba(zota_node* adapter, const char* port_text);

// Records for each adapter (0..15) and physical port (0..3) which function
// it carries; get_port_bitmap answers kPortIscsi, kPortNic or kPortOther
// (also for an adapter or port outside the map).
void set_port_bitmap();
std::uint32_t get_port_bitmap(std::uint32_t adapter, std::uint32_t port);

// Notes (vm_flag) whether this host is a guest on a virtual function of the
// adapter: chip type 3 asks the NIC function's PCI configuration, chip type
// 4 looks at the device ID. 0, or the read's failure status.
std::uint32_t ZOTA_check_for_vm(std::uint32_t nic_port, zota_node* nic_node, zota_node* adapter);
