// The interface of an iSCSI port's stack: static address, DHCP, VLAN and the
// default gateway, with the boot-session guard in front of every change that
// can take the port's address or its path away.
#include "zota/backend/tcpip/tcpip_actions.h"

#include "common/le.h"
#include "zota/backend/backend.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/shared/replay.h"
#include "zota/backend/shared/validators.h"
#include "zota/backend/tcpip/tcpip_text.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"
#include "zota/os/commands.h"
#include "zota/os/transport.h"
#include "zota/os/wire/tcpip_wire.h"
#include "zota/schema/handlers.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
using zota::tcpip::Quad;

std::uint32_t zota_tcpip_command_failed(std::uint32_t s, std::uint32_t code) {
    if (s != kZotaStatusArmTimeout) return fail_command_with(s, code);
    // The action's own status, so callers keep their meaning of it; the
    // message tells a slow adapter from one that refused.
    char message[kLastStatusBytes];
    std::snprintf(message, sizeof message, "%s The adapter did not answer in time.",
                  zota_status_text(code));
    return fail_with(code, message);
}

namespace {

std::uint32_t command_failed(std::uint32_t s, std::uint32_t code) {
    return zota_tcpip_command_failed(s, code);
}

bool dhcp_on(const zota_tcpip_port& p) {
    const char* v = zota::walk::cached(p.tcpip, "DHCPEnabled");
    return v != nullptr && std::strncmp(v, "True", 4) == 0;
}

// The current address and mask when both are usable ones; a port without an
// address reports 0.0.0.0, which is none.
struct Address {
    Quad address, mask;
};
std::optional<Address> current_address(const zota_tcpip_port& p) {
    auto a = zota::tcpip::host(zota::walk::cached(p.tcpip, "InitiatorIPAddress"));
    // Whatever mask the adapter holds (one with a hole too, which a new
    // address may not have): an address left undeleted for its mask would
    // refuse every later change.
    auto m = zota::tcpip::checked(zota::walk::cached(p.tcpip, "InitiatorSubnetMask"), kIpModeAny);
    if (!a || !m) return std::nullopt;
    return Address{*a, *m};
}

// One IP entry request; the address state of the answer goes to state.
std::uint32_t ip_entry(const zota_tcpip_port& p, std::uint32_t operation, const Address& a,
                       std::uint32_t& state) {
    std::array<std::uint8_t, wire::kIpEntryBytes> rec{};
    le::put_u32(rec, wire::kIpEntryOne, 1);
    le::put_u32(rec, wire::kIpEntryOperation, operation);
    le::put_u32(rec, wire::kIpEntryIfId, p.interface_id);
    le::put_u8(rec, wire::kIpEntryKind, wire::kIpEntryKindValue);
    le::put_u8(rec, wire::kIpEntryFamily, wire::kFamilyIpv4);
    wire::put_ipv4(rec, wire::kIpEntryAddress, a.address);
    wire::put_ipv4(rec, wire::kIpEntryMask, a.mask);
    std::uint32_t s = ioctl_modify_ip_entry(p.port, rec, wire::kIpEntryBytes, 0, p.port_number);
    state = s == 0 ? le::u32(rec, wire::kIpEntryState) : 0;
    if (s != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_modify_ip_entry failed\n", __func__);
    return s;
}

// Puts a previous address back after a failed change. Failing that, the log
// says so: the port is left without an address and the caller's status
// stands.
void restore_address(const zota_tcpip_port& p, const std::optional<Address>& previous) {
    if (!previous) return;
    std::uint32_t state = 0;
    if (ip_entry(p, wire::kOpAdd, *previous, state) != 0 || state != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the previous address could not be restored\n",
               __func__);
}

// Deletes an address from the interface, with no boot-session check: for a
// caller that has made it. 0, or the status recorded (121).
std::uint32_t remove_address(const zota_tcpip_port& p, const Address& a) {
    std::uint32_t state = 0;
    if (std::uint32_t s = ip_entry(p, wire::kOpDelete, a, state); s != 0)
        return command_failed(s, st::kIpEntryFailed);
    return 0;
}

// The default gateway as the firmware holds it (0.0.0.0 when none).
std::uint32_t read_gateway(const zota_tcpip_port& p, Quad& out) {
    std::array<std::uint8_t, wire::kGwGetBytes> rec{};
    std::uint32_t s = ioctl_get_default_gateway(p.port, rec, 0, p.port_number);
    if (s != 0) return fail_command(s, st::kInterfaceInfo);
    out = wire::get_ipv4(rec, wire::kGwAddress);
    return 0;
}

std::uint32_t gateway_request(const zota_tcpip_port& p, std::uint32_t operation, const Quad& a) {
    std::array<std::uint8_t, wire::kGwSetBytes> rec{};
    le::put_u32(rec, wire::kGwOperation, operation);
    le::put_u8(rec, wire::kGwFamily, wire::kFamilyIpv4);
    wire::put_ipv4(rec, wire::kGwAddress, a);
    std::uint32_t s = ioctl_set_default_gateway(p.port, rec, 0, p.port_number);
    if (s != 0 && operation == wire::kOpDelete)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Could not DEL the old address!!\n");
    return s;
}

void show_gateway(const zota_tcpip_port& p, const Quad& a) {
    set_prop_val(p.tcpip, "DefaultGateway", "%s", zota::tcpip::text(a).data());
}

// Reads the interface into the tree again after a change.
std::uint32_t reread(const zota_tcpip_port& p) {
    return get_if_info_params(p.port, p.interface_id, p.tcpip, 0, p.port_number);
}

// The end of a change the adapter took, given the status of reading the
// interface back: when that read failed, show() puts the applied values in
// the tree in its place (what the adapter holds now, as far as the host
// knows). Either way the change is recorded, and the caller is told it
// succeeded, with the failed read named in the last status.
template <typename Show>
std::uint32_t applied(const zota_tcpip_port& p, std::uint32_t read, Show show) {
    if (read != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: change applied, interface not read back (status %u)\n", __func__, read);
        show();
    }
    zota_tcpip_changed(p, true);
    if (read != 0) zota_set_last_status(ZOTA_APPLIED_NOT_READ_BACK, nullptr);
    return 0;
}

void show_address(const zota_tcpip_port& p, bool dhcp, const Quad& address, const Quad& mask) {
    set_prop_val(p.tcpip, "DHCPEnabled", "%s", dhcp ? "True" : "False");
    set_prop_val(p.tcpip, "InitiatorIPAddress", "%s", zota::tcpip::text(address).data());
    set_prop_val(p.tcpip, "InitiatorSubnetMask", "%s", zota::tcpip::text(mask).data());
}

std::uint32_t send_vlan(zota_tcpip_port& p, std::uint32_t tag) {
    std::array<std::uint8_t, wire::kVlanSetBytes> rec{};
    le::put_u32(rec, wire::kVlanSetIfId, p.interface_id);
    le::put_u16(rec, wire::kVlanSetTag, static_cast<std::uint16_t>(tag));
    if (std::uint32_t s = ioctl_set_vlan_params(p.port, rec, 0, p.port_number); s != 0)
        return command_failed(s, st::kVlanFailed);
    return applied(p, reread(p), [&] {
        if (tag == wire::kVlanNone) {
            set_prop_val(p.tcpip, "VLANEnabled", "False");
            set_prop_val(p.tcpip, "VLANId", "%s", "");
            return;
        }
        set_prop_val(p.tcpip, "VLANEnabled", "True");
        set_prop_val(p.tcpip, "VLANId", "%u", tag & wire::kVlanIdMask);
        set_prop_val(p.tcpip, "Priority", "%u", (tag >> wire::kVlanPriorityShift) & 0x7);
    });
}

// 0 with no boot session on the port, 43 (recorded) with one, or the status
// of a session read that failed (recorded by the reader).
std::uint32_t boot_session_status(zota_node* physical_hba) {
    // The adapter is asked, not the tree: a session the tree shows as a boot
    // session may have ended or lost its flag since it was read.
    for (zota_node* lhba : zota::walk::instances(physical_hba, "LogicalHBA")) {
        const zota_cmd_addr a = zota_cmd_addr_of(lhba);
        std::vector<std::uint8_t> list;
        if (std::uint32_t s = zota::iscsi::read_session_ids(a, list); s != 0) return s;
        for (std::uint32_t handle : zota::iscsi::parse_session_ids(list)) {
            std::vector<std::uint8_t> raw;
            std::uint32_t s = zota::iscsi::read_session(a, handle, raw);
            if (s == st::kSessionGone) continue; // ended between the list and now
            if (s != 0) return s;
            std::optional<zota::iscsi::SessionRecord> rec = zota::iscsi::parse_session_record(raw);
            if (!rec) return fail_with(st::kGetSession);
            if (rec->open() && (rec->flags & wire::kSsnFlagBoot) != 0)
                return fail_with(st::kBootSessionOpen);
        }
    }
    return 0;
}

} // namespace

std::uint32_t zota_tcpip_guard(const zota_tcpip_port& p, std::uint32_t code) {
    const std::uint32_t s = boot_session_status(p.phba);
    // An open boot session gets the caller's code; a failed read keeps its own.
    if (s == st::kBootSessionOpen && code != st::kBootSessionOpen) return fail_with(code);
    return s;
}

std::uint32_t zota_tcpip_port_of(zota_node* node, zota_tcpip_port& out) {
    zota_node* tcpip = zota::walk::ancestor(node, "TCPIPConfiguration");
    zota_node* phba = zota::walk::ancestor(tcpip, "iSCSIPhysicalHBA");
    if (tcpip == nullptr || phba == nullptr) return fail_with(st::kInterfaceInfo);
    out.tcpip = tcpip;
    out.phba = phba;
    out.port = get_port_number(tcpip);
    out.port_number = get_phba_port_number(tcpip);
    std::uint32_t s = get_all_interfaces(out.port, out.port_number, 0, tcpip);
    if (s != 0) return s;
    const zota_tcpip_record* r = zota_record_as<zota_tcpip_record>(tcpip);
    if (r == nullptr) return fail_with(st::kInterfaceIds);
    out.interface_id = r->interface_id;
    return 0;
}

std::uint32_t check_for_boot_session(zota_node* physical_hba) {
    return boot_session_status(physical_hba) != 0 ? 1 : 0;
}

std::uint32_t delete_ip_from_firmware(const zota_tcpip_port& p, const char* address,
                                      const char* mask) {
    auto a = zota::tcpip::host(address);
    auto m = zota::tcpip::mask(mask);
    if (!a || !m) return fail_with(st::kInvalidValue);
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    return remove_address(p, {*a, *m});
}

void zota_tcpip_changed(const zota_tcpip_port& p, bool interface) {
    if (set_config_sign(p.port, 1, get_kx_instance(p.tcpip)) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: configuration signature not written\n", __func__);
    if (interface && zota_tcpip_state_persistence_held(p.phba) != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: TCP/IP state not recorded\n", __func__);
}

std::uint32_t do_ConfigureIPAddress(zota_node* group, zota_node*, zota_params& params) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (dhcp_on(p)) return fail_with(st::kAddressSetByDhcp);
    if (std::uint32_t s = zota_tcpip_guard(p, st::kSessionsOpenForAddress); s != 0) return s;
    auto address = zota::tcpip::host(params[0]);
    auto mask = zota::tcpip::mask(params[1]);
    if (!address || !mask) return fail_with(st::kInvalidValue);
    const std::optional<Address> previous = current_address(p);
    if (previous && previous->address == *address && previous->mask == *mask) {
        zota_set_last_status(st::kAddressUnchanged, nullptr);
        return 0;
    }
    // The boot sessions were asked about above: once is enough.
    if (previous)
        if (std::uint32_t s = remove_address(p, *previous); s != 0) return s;
    std::uint32_t state = 0;
    if (std::uint32_t s = ip_entry(p, wire::kOpAdd, {*address, *mask}, state); s != 0) {
        if (s == kZotaStatusPortsChanged) return s;
        restore_address(p, previous);
        reread(p);
        return command_failed(s, st::kIpEntryFailed);
    }
    if (state != 0) {
        // The firmware took the address but another host holds it: take it
        // back so the port does not answer for someone else, and return to
        // the address it had.
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: ioctl_modify_ip_entry succeded,but the status of the given IP is %u\n",
               __func__, state);
        std::uint32_t ignored = 0;
        if (ip_entry(p, wire::kOpDelete, {*address, *mask}, ignored) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the refused address stays configured\n",
                   __func__);
        else
            restore_address(p, previous);
        get_if_info_params(p.port, p.interface_id, p.tcpip, 0, p.port_number);
        return fail_with(state == wire::kIpStateDuplicate ? st::kDuplicateAddress
                                                          : st::kIpEntryFailed);
    }
    return applied(p, reread(p), [&] { show_address(p, false, *address, *mask); });
}

std::uint32_t do_DHCPEnable(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (dhcp_on(p)) {
        zota_set_last_status(st::kDhcpUnchanged, nullptr);
        return 0;
    }
    if (std::uint32_t s = zota_tcpip_guard(p, st::kSessionsOpenForAddress); s != 0) return s;
    Quad gateway{};
    if (std::uint32_t s = read_gateway(p, gateway); s != 0) return s;
    const std::optional<Address> previous = current_address(p);
    // The boot sessions were asked about above: once is enough.
    if (previous)
        if (std::uint32_t s = remove_address(p, *previous); s != 0) return s;
    const bool had_gateway = zota::tcpip::is_host(gateway);
    // Any failure from here puts back what was deleted: the port keeps its
    // static configuration rather than being left with none.
    auto roll_back = [&](bool gateway_deleted, std::uint32_t s, std::uint32_t code) {
        restore_address(p, previous);
        if (gateway_deleted && gateway_request(p, wire::kOpAdd, gateway) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the gateway could not be restored\n",
                   __func__);
        reread(p);
        return command_failed(s, code);
    };
    if (had_gateway)
        if (std::uint32_t s = gateway_request(p, wire::kOpDelete, gateway); s != 0)
            return roll_back(false, s, st::kGatewayFailed);
    std::array<std::uint8_t, wire::kDhcpBytes> rec{};
    le::put_u32(rec, wire::kDhcpIfId, p.interface_id);
    le::put_u32(rec, wire::kDhcpSource, wire::kDhcpSourceValue);
    le::put_u32(rec, wire::kDhcpWord8, 1);
    le::put_u32(rec, wire::kDhcpWord12, 1);
    if (std::uint32_t s = ioctl_config_dhcp(p.port, rec, 0, p.port_number); s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: ioctl_config_dhcp failed\n", __func__);
        return roll_back(had_gateway, s, st::kDhcpEnableFailed);
    }
    // The adapter took the request. Only a read that shows DHCP off says it
    // did not enable it; a read that fails says nothing, and the change
    // stands (the lease, if any, shows at the next read).
    const std::uint32_t read = reread(p);
    if (read == 0 && !dhcp_on(p)) return roll_back(had_gateway, 0, st::kDhcpEnableFailed);
    Quad leased{};
    if (read_gateway(p, leased) == 0) show_gateway(p, leased);
    return applied(p, read, [&] { show_address(p, true, Quad{}, Quad{}); });
}

std::uint32_t do_DHCPDisable(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    std::array<std::uint8_t, wire::kDhcpReleaseBytes> rec{};
    le::put_u32(rec, wire::kDhcpIfId, p.interface_id);
    le::put_u32(rec, wire::kDhcpSource, wire::kDhcpSourceValue);
    if (std::uint32_t s = ioctl_release_dhcp(p.port, rec, 0, p.port_number); s != 0)
        return command_failed(s, st::kDhcpReleaseFailed);
    const std::uint32_t read = reread(p);
    Quad gateway{};
    if (read_gateway(p, gateway) == 0) show_gateway(p, gateway);
    return applied(p, read, [&] { show_address(p, false, Quad{}, Quad{}); });
}

std::uint32_t do_ConfigureVLAN(zota_node* group, zota_node*, zota_params& params) {
    // The values are the canonical decimal text validation produced; an
    // empty priority is 0.
    auto id = zota::tcpip::decimal(params[0], wire::kVlanIdMax);
    auto priority = params[1][0] == '\0' ? std::optional<std::uint32_t>(0)
                                         : zota::tcpip::decimal(params[1], wire::kVlanPriorityMax);
    if (!id || !priority) return fail_with(st::kInvalidValue);
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    return send_vlan(p, (*priority << wire::kVlanPriorityShift) | *id);
}

std::uint32_t do_VLANDisable(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    return send_vlan(p, wire::kVlanNone);
}

std::uint32_t do_DeleteDefaultGateway(zota_node* group, zota_node*, zota_params&) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(group, p); s != 0) return s;
    if (dhcp_on(p)) return fail_with(st::kAddressSetByDhcp);
    return zota_delete_default_gateway(p);
}

std::uint32_t zota_delete_default_gateway(const zota_tcpip_port& p) {
    Quad gateway{};
    if (std::uint32_t s = read_gateway(p, gateway); s != 0) return s;
    show_gateway(p, gateway);
    if (!zota::tcpip::is_host(gateway)) return 0; // nothing to delete
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    if (std::uint32_t s = gateway_request(p, wire::kOpDelete, gateway); s != 0)
        return command_failed(s, st::kGatewayFailed);
    show_gateway(p, Quad{});
    zota_tcpip_changed(p, true);
    return 0;
}

std::uint32_t handle_DefaultGateway(zota_node* property, char* buffer, std::uint32_t operation) {
    zota_tcpip_port p;
    if (std::uint32_t s = zota_tcpip_port_of(property ? property->parent : nullptr, p); s != 0)
        return s;
    Quad current{};
    if (std::uint32_t s = read_gateway(p, current); s != 0) return s;
    show_gateway(p, current);
    if (operation != ZOTA_PROP_SET) {
        copy_cached(property, buffer);
        return 0;
    }
    auto wanted = zota::tcpip::host(buffer);
    if (!wanted) return fail_with(st::kInvalidValue);
    if (dhcp_on(p)) return fail_with(st::kAddressSetByDhcp);
    if (*wanted == current) {
        zota_set_last_status(st::kAddressUnchanged, nullptr);
        return 0;
    }
    if (std::uint32_t s = zota_tcpip_guard(p, st::kBootSessionOpen); s != 0) return s;
    const bool had = zota::tcpip::is_host(current);
    if (std::uint32_t s = had ? gateway_request(p, wire::kOpDelete, current) : 0; s != 0)
        return command_failed(s, st::kGatewayFailed);
    if (std::uint32_t s = gateway_request(p, wire::kOpAdd, *wanted); s != 0) {
        if (had && gateway_request(p, wire::kOpAdd, current) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: the old gateway could not be restored\n",
                   __func__);
            show_gateway(p, Quad{});
        }
        return command_failed(s, st::kGatewayFailed);
    }
    show_gateway(p, *wanted);
    zota_tcpip_changed(p, true);
    return 0;
}

void zota_register_tcpip_action_handlers() {
    struct Action {
        const char* name;
        zota_action_handler fn;
    };
    static constexpr Action kActions[] = {
        {"do_ConfigureIPAddress", do_ConfigureIPAddress},
        {"do_DHCPEnable", do_DHCPEnable},
        {"do_DHCPDisable", do_DHCPDisable},
        {"do_ConfigureVLAN", do_ConfigureVLAN},
        {"do_VLANDisable", do_VLANDisable},
        {"do_DeleteDefaultGateway", do_DeleteDefaultGateway},
        {"do_AddRouteTableEntry", do_AddRouteTableEntry},
        {"do_DeleteRouteTableEntry", do_DeleteRouteTableEntry},
        {"do_RefreshRouteTableEntry", do_RefreshRouteTableEntry},
        {"do_AddARPTableEntry", do_AddARPTableEntry},
        {"do_DeleteARPTableEntry", do_DeleteARPTableEntry},
        {"do_RefreshARPTableEntry", do_RefreshARPTableEntry},
        {"do_Ping", do_Ping},
    };
    for (const Action& a : kActions)
        zota_register_action_handler(a.name, a.fn);
    zota_register_property_handler("handle_DefaultGateway", handle_DefaultGateway);
}
