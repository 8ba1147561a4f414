/*
 * Turns driver answers into node property text for one port at a time. Each public function sends
 * its own request through the commands layer, reads fixed offsets of the little-endian answer with
 * the le helpers, and writes the result with set_prop_val. Each request result is checked against
 * the ports-changed status first, and that status is returned untouched before any node is
 * written, so callers can tell a stale hierarchy from an ordinary failure. Several NIC getters
 * send no request and only store or copy the fixed "N/A" text.
 */
#include "zota/backend/adapter/port_facts.h"

#include "common/le.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/hierarchy.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/schema/builders.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// Status values recorded through zota_set_last_status when a MAC set is refused, a PCI Express
// read fails, or a MAC read or store fails.
constexpr std::uint32_t kStatusSetMacUnsupported = 69;
constexpr std::uint32_t kStatusPciDumpFailed = 120;
constexpr std::uint32_t kStatusMacReadFailed = 245;
// Compared with chip_type in ZOTA_get_pci_express_data to choose the Tamrin request over the PCI
// configuration command.
constexpr std::uint32_t kChipTamrin = 4;
constexpr const char* kNotAvailable = "N/A";

bool ports_changed(std::uint32_t s) {
    return s == kZotaStatusPortsChanged;
}

// An empty span means the caller wants that field left out, so nothing is written. snprintf
// truncates to the span and terminates, so a two-byte span receives only "0" for a bus of 0x1a.
void put_text(std::span<char> out, const char* format, unsigned v) {
    if (!out.empty()) std::snprintf(out.data(), out.size(), format, v);
}

std::uint32_t set_or_fail(zota_node* node, const char* name, const char* text) {
    return set_prop_val(node, name, "%s", text) < 0 ? 1 : 0;
}

// The port's controller attributes; the ports-changed status passes through,
// any other failure is logged under the caller's name and answers 1.
std::uint32_t read_controller_attributes(std::uint32_t port, std::uint32_t protocol,
                                         std::array<std::uint8_t, wire::kAttrBytes>& attrs,
                                         const char* caller) {
    std::uint32_t s = ioctl_fetch_controller_attribs(port, attrs, 0, 0, protocol);
    if (ports_changed(s)) return s;
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl falied\n", caller);
        return 1;
    }
    return 0;
}

// One of the NIC port's request-4 answer fields into a property.
template <typename Read>
std::uint32_t set_from_port_answer(zota_node* node, std::uint32_t nic_port, const char* name,
                                   Read read) {
    // Each call sends its own request. The MTU and the link-down reason come from the same answer,
    // but a caller that wants both sends two requests. The chosen field is narrowed to int and
    // written as decimal text.
    std::array<std::uint8_t, wire::kPortAnswerBytes> answer{};
    std::uint32_t s = ioctl_get_mtu(nic_port, answer);
    if (ports_changed(s)) return s;
    if (s != 0) return 1;
    return set_prop_val(node, name, "%d", static_cast<int>(read(answer))) < 0 ? 1 : 0;
}

} // namespace

std::uint32_t ZOTA_get_pci_bdf(std::uint32_t port, std::span<char> bus, std::span<char> device,
                               std::span<char> function, std::uint32_t protocol) {
    std::array<std::uint8_t, wire::kAttrBytes> attrs{};
    if (std::uint32_t s = read_controller_attributes(port, protocol, attrs, __func__); s != 0)
        return s;
    // Each attribute byte becomes hex text without padding, so bus 3 reads "0x3" and bus 26 reads
    // "0x1a".
    put_text(bus, "0x%x", le::u8(attrs, wire::kAttrPciBus));
    put_text(device, "0x%x", le::u8(attrs, wire::kAttrPciDevice));
    put_text(function, "0x%x", le::u8(attrs, wire::kAttrPciFunction));
    return 0;
}

std::uint32_t ZOTA_get_driver_details(zota_node* port_node, std::uint32_t port,
                                      std::uint32_t protocol) {
    const char* driver_name = protocol == wire::kProtocolIscsi ? "kx2iscsi.o"
                              : protocol == wire::kProtocolNic ? "kx2net.o"
                                                               : nullptr;
    if (driver_name == nullptr) return 0;
    std::array<std::uint8_t, wire::kAttrBytes> attrs{};
    if (std::uint32_t s = read_controller_attributes(port, protocol, attrs, __func__); s != 0)
        return s;
    // The version is a fixed-width field, so the view's length, not a terminator, bounds what %.*s
    // writes.
    std::string_view version = le::text(attrs, wire::kAttrDriverVersion, wire::kAttrTextBytes);
    // A missing Driver group, a failed version write and a failed name write are each logged once
    // and answer 1. The name is not written when the version write fails.
    zota_node* driver = internal_get_node(port_node, "Driver", NODE_GROUP);
    if (driver == nullptr ||
        set_prop_val(driver, "DriverVersion", "%.*s", static_cast<int>(version.size()),
                     version.data()) < 0 ||
        set_or_fail(driver, "DriverName", driver_name) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%sFailed to get driver details\n", __func__);
        return 1;
    }
    return 0;
}

std::uint32_t ZOTA_update_nicphba(zota_node* node, std::uint32_t nic_port) {
    std::uint32_t s = ZOTA_get_driver_details(node, nic_port, wire::kProtocolNic);
    return ports_changed(s) ? s : 0;
}

std::uint32_t ZOTA_update_nic_ifname(zota_node* node, std::uint32_t nic_port) {
    // nic_port is 1-based: port 1 reads nic_ifname[0], and 0 or anything past kMaxPortInstances
    // fails without indexing. strnlen stops a name that fills its whole slot from being read past
    // the slot's end.
    if (nic_port >= 1 && nic_port <= wire::kMaxPortInstances) {
        const auto& name = zota_glob.nic_ifname[nic_port - 1];
        if (set_prop_val(node, "IfName", "%.*s",
                         static_cast<int>(strnlen(name.data(), name.size())), name.data()) >= 0)
            return 0;
    }
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:Failed to update NIC Ifname\n", __func__);
    return 1;
}

std::uint32_t ZOTA_get_nic_mtusize(zota_node* node, std::uint32_t nic_port) {
    return set_from_port_answer(node, nic_port, "MTUSize",
                                [](auto a) { return le::u16(a, wire::kMtuAnsMtu); });
}

std::uint32_t ZOTA_get_over_temperature(zota_node* node, std::uint32_t nic_port) {
    return set_from_port_answer(node, nic_port, "PHYLinkDownReason",
                                [](auto a) { return le::u8(a, wire::kMtuAnsLinkDownReason); });
}

std::uint32_t ZOTA_get_nic_macaddress(zota_node* node, char* value) {
    // A node outside every port would otherwise address all NIC ports at once.
    const std::uint32_t port = get_port_number(node);
    if (port == kZotaNoPort) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the node belongs to no port\n", __func__);
        zota_set_last_status(kStatusMacReadFailed, nullptr);
        return 1;
    }
    // The answer comes back in the same 72-byte buffer, and the six address bytes start at
    // kMacQueryAddress.
    std::array<std::uint8_t, 72> query{};
    le::put_u8(query, wire::kMacQuerySelect0, 1); // the NIC port's current address
    le::put_u8(query, wire::kMacQuerySelect1, 1);
    std::uint32_t s = ioctl_get_mac_query(port, query, get_domain_id(node),
                                          get_phba_port_number(node), wire::kProtocolNic);
    if (ports_changed(s)) return s;
    // The text is formatted before the status is checked and is dropped when the request failed,
    // so only an answered address is stored. Bytes 00 1b 21 0a 0b 0c give "00-1b-21-0a-0b-0c".
    char text[kValueBytes];
    const std::uint8_t* m = query.data() + wire::kMacQueryAddress;
    std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    if (s != 0 || set_or_fail(node, "MACAddress", text) != 0) {
        zota_set_last_status(kStatusMacReadFailed, nullptr);
        return 1;
    }
    // The caller's copy is written only after the property already holds the same text. It is
    // bounded by kValueBytes, not by the real size of the caller's buffer.
    if (value) std::snprintf(value, kValueBytes, "%s", text);
    return 0;
}

std::uint32_t ZOTA_set_nic_macaddress(zota_node*, const char*) {
    zota_set_last_status(kStatusSetMacUnsupported, nullptr);
    return 1;
}

std::uint32_t ZOTA_get_address_origin(zota_node* node) {
    return set_or_fail(node, "AddressOrigin", kNotAvailable);
}
std::uint32_t ZOTA_get_nic_iftype(zota_node* node) {
    return set_or_fail(node, "IPProtocolIfType", kNotAvailable);
}
std::uint32_t ZOTA_get_nic_subnetmask(zota_node* node) {
    return set_or_fail(node, "SubnetMask", kNotAvailable);
}
std::uint32_t ZOTA_get_nic_gateway(zota_node* node) {
    return set_or_fail(node, "Gateway", kNotAvailable);
}

// Only the caller's buffer gets the text; unlike the other N/A getters, no property is set.
std::uint32_t ZOTA_get_nic_ipaddress(zota_node*, char* text) {
    if (text) std::snprintf(text, kValueBytes, "%s", kNotAvailable);
    return 0;
}

std::uint32_t zota_get_all_nic_domain() {
    return 0;
}

std::uint32_t ZOTA_update_nic_port_number(zota_node*, std::uint32_t) {
    return 0;
}

std::uint32_t ZOTA_get_pci_express_data(std::uint32_t port, std::uint32_t domain,
                                        std::uint32_t port_number, std::uint32_t chip_type,
                                        zota_node* node, const char* property, char* text) {
    std::uint32_t link = 0;
    std::uint32_t s = 1;
    // Tamrin returns the link register straight into link. The other chips request a 4-byte read
    // at the link register's offset.
    if (chip_type == kChipTamrin) {
        s = ioctl_tamrin_read_pci_conf(port, &link);
    } else {
        std::uint32_t protocol = 0;
        // The node's own group name picks the function. A node with neither name leaves protocol
        // at 0, and the request goes out with that value.
        if (node && node->name && std::strcmp(node->name, "NICPhysicalHBA") == 0)
            protocol = wire::kProtocolNic;
        else if (node && node->name && std::strcmp(node->name, "iSCSIPhysicalHBA") == 0)
            protocol = wire::kProtocolIscsi;
        std::array<std::uint8_t, wire::kPciReadBytes> read{};
        le::put_u32(read, wire::kPciReadOffset, wire::kPcieLinkRegister);
        le::put_u32(read, wire::kPciReadLength, 4);
        s = ioctl_read_pci_conf(port, read, domain, port_number, protocol);
        // The answer is the whole space: the register at its own offset.
        link = le::u32(read, wire::kPciReadData + wire::kPcieLinkRegister);
    }
    // After a failed read of either kind, link is not used: the ports-changed status passes up,
    // and any other failure records the PCI dump status and answers 1.
    if (ports_changed(s)) return s;
    if (s != 0) {
        zota_set_last_status(kStatusPciDumpFailed, nullptr);
        return 1;
    }
    char out[kValueBytes];
    // The match ignores case. A null property, or any other name, falls through to the width.
    if (property && ::strcasecmp(property, "PCIExpressLinkSpeed") == 0) {
        // Speed is bits 16 to 18 of link and width is bits 20 to 25. For link 0x00830000 the speed
        // code is 3, giving "8.0GT/s", and the width is 8, giving "x8".
        unsigned speed = (link >> 16) & 0x7;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:speed  = %d\n", __func__, speed);
        // The link status register's speed code by generation; Gen3 and Gen4
        // changed the encoding, so 2.5 × code would say 7.5 and 10.0.
        static constexpr const char* kSpeeds[] = {"Unknown", "2.5GT/s", "5.0GT/s", "8.0GT/s",
                                                  "16.0GT/s"};
        std::snprintf(out, sizeof out, "%s",
                      speed < std::size(kSpeeds) ? kSpeeds[speed] : "Unknown");
    } else {
        unsigned width = (link >> 20) & 0x3F;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:width  = %d\n", __func__, width);
        std::snprintf(out, sizeof out, "x%u", width);
    }
    if (text) std::snprintf(text, kValueBytes, "%s", out);
    return 0;
}

std::uint32_t ZOTA_Get_VF_Info(std::uint32_t nic_port, std::uint32_t* count, std::uint32_t create,
                               zota_node* node) {
    std::array<std::uint8_t, wire::kPortAnswerBytes> answer{};
    std::uint32_t vfs = 0;
    // The request also fills vfs, and vfs is copied out before create is looked at. So create 1
    // with a null node still reports the count, but answers 1.
    std::uint32_t s = ioctl_get_virt_f_info(nic_port, answer, &vfs);
    if (ports_changed(s)) return s;
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:ioctl_get_virt_f_info failed with status = %d\n",
               __func__, static_cast<int>(s));
        return 1;
    }
    if (count) *count = vfs;
    if (create != 1) return 0;
    if (node == nullptr) return 1;
    // The group's instance limit stops the builder past its last instance;
    // every virtual function is still tried, as each failure is logged.
    for (std::uint32_t i = 0; i < vfs; ++i)
        if (initialize_NICLogicalHBA(node, nullptr, nullptr, nullptr) == nullptr)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Failed to initialize NICLogicalHBA.\n");
    // Builder failures never change the result: after a successful request this answers 0 even
    // when no NICLogicalHBA was built.
    return 0;
}
