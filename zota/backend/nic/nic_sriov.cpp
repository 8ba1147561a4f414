// SR-IOV state of a NIC function: read and written through the profile
// configuration, or, where the firmware lacks those commands and always on
// Tamrin adapters, through the older per-chip records.
#include "common/le.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic.h"
#include "zota/backend/nic/nic_common.h"
#include "zota/backend/nic/nic_records.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/glob.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <algorithm>
#include <array>
#include <strings.h>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

// The text cached when a state cannot be read or does not apply. The SR-IOV handler also puts it
// straight into the buffer for a read inside a virtual machine.
constexpr const char* kNotApplicable = "N/A";

// Maps the firmware's SR-IOV byte to the cached text: 0 gives Disabled, 1 gives Enabled, and any
// other value, such as 2 or 255, gives N/A.
const char* state_text(std::uint8_t state) {
    return state == 0 ? "Disabled" : state == 1 ? "Enabled" : kNotApplicable;
}

// The command address of a NIC port and the adapter behind it.
struct NicAddress {
    zota_node* nic = nullptr;
    zota_node* adapter = nullptr;
    // Stays kKxTypeUnknown when there is no adapter, and the handler refuses such an address
    // before any command is sent.
    std::uint32_t type = kKxTypeUnknown;
    // port, domain and port_number are the three addressing values every driver command below
    // takes. They are read from the NIC node itself, not from the adapter.
    std::uint32_t port = kZotaNoPort;
    std::uint32_t domain = 0;
    std::uint32_t port_number = 0;
};

// The adapter is the NIC's parent, so a null NIC leaves the adapter null and the type unknown.
NicAddress address_of(zota_node* nic) {
    NicAddress a;
    a.nic = nic;
    a.adapter = nic ? nic->parent : nullptr;
    a.type = a.adapter ? get_kx_type(a.adapter) : kKxTypeUnknown;
    a.port = get_port_number(nic);
    a.domain = get_domain_id(nic);
    a.port_number = get_phba_port_number(nic);
    return a;
}

// The adapter's instance number, which the common-profile and firmware-config commands take in
// place of a protocol.
std::uint32_t adapter_instance(const NicAddress& a) {
    return zota::walk::instance_number(a.adapter);
}

// Writes the NIC node's SRIOVState property and reports true only when the store returned a
// non-negative result.
bool set_state(const NicAddress& a, const char* text) {
    return set_prop_val(a.nic, "SRIOVState", "%s", text) >= 0;
}

// Reads the Tamrin common profile; false (status recorded) on failure.
bool read_common_profile(const NicAddress& a, NicBuffer& buffer) {
    // The select byte tells the command to read. It is set before the call because the same buffer
    // carries both the request and the reply.
    le::put_u8(buffer.span(), wire::kCommonProfileSelect, wire::kCommonProfileSelectRead);
    const std::uint32_t s = ioctl_get_common_profile_config(
        a.port, buffer.span(), wire::kProfileBytes, a.domain, a.port_number, adapter_instance(a));
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: ioctl_get_common_profile_config failed with status = %d\n", __func__,
               static_cast<int>(s));
        // The personality-read status is recorded here, so callers only have to return failure.
        zota_set_last_status(ns::kPersonalityGet, nullptr);
        return false;
    }
    return true;
}

// Profile-path read, which caches the state and returns 0 on success. It returns kNotSupported or
// kTamrinProfile when the caller should fall back to the older records, and a failure otherwise.
// Tamrin adapters are never asked on this path.
std::uint32_t ZOTA_get_SRIOVState(const NicAddress& a) {
    if (a.type == kKxTypeTamrin) return ns::kTamrinProfile;
    std::uint32_t function = 0;
    if (!nic_function_number(a.nic, __func__, function)) return st::kFailed;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:domainid = %d kx_port_number = %d phba_port = %d\n",
           __func__, static_cast<int>(a.domain), static_cast<int>(a.port),
           static_cast<int>(a.port_number));
    NicBuffer buffer(wire::kProfileBytes);
    if (!buffer) return st::kFailed;
    const std::uint32_t s = ioctl_get_profile_config(a.port, buffer.span(), wire::kProfileBytes,
                                                     a.domain, a.port_number, wire::kProtocolNic);
    // Passed back unchanged and unrecorded, so read_state can try the older records instead of
    // reporting an error.
    if (s == ns::kNotSupported) return s;
    if (s != 0) return fail_because(ns::kMultiChannelGet);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:res_des_count = %d\n", __func__,
           static_cast<int>(le::u32(buffer.span(), wire::kProfileCount)));
    std::uint8_t state = 0;
    // Looks for the function's descriptor in the reply. Only a return of 1 counts as found, and
    // state then holds that descriptor's SR-IOV byte.
    const int found = zota_find_profile_descriptor(buffer.span(), function, state);
    if (found != 1) {
        // A walk that broke off, or no descriptor for the function: nothing
        // was read, so nothing is shown as read.
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no usable descriptor for function %u\n", __func__,
               function);
        return fail_because(ns::kMultiChannelGet);
    }
    return set_state(a, state_text(state)) ? st::kOk : st::kFailed;
}

// Older per-chip read. A Kx3 reads its configuration block and takes the SR-IOV byte of the
// function's record, while a Tamrin scans the common profile. Any other type, or a missing record,
// ends with N/A cached and success returned.
std::uint32_t ZOTA_get_legacy_sriov_state(const NicAddress& a) {
    std::uint32_t function = 0;
    if (!nic_function_number(a.nic, __func__, function)) return st::kFailed;
    if (a.type == kKxTypeKx3) {
        std::array<std::uint8_t, wire::kKxConfBytes> conf{};
        if (ioctl_get_kx_conf_V1(a.port, conf, wire::kKxConfBytes, a.domain, a.port_number,
                                 wire::kProtocolNic) != 0) {
            return fail_because(ns::kSriovGet);
        }
        // A negative offset means the function has no record, and control drops to the N/A ending
        // rather than failing.
        if (const long at = zota_find_kx3_record(conf, function); at >= 0) {
            const std::uint8_t state =
                le::u8(conf, static_cast<std::size_t>(at) + wire::kKxConfSriov);
            pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:state=%d\n", __func__, state);
            return set_state(a, state_text(state)) ? st::kOk : st::kFailed;
        }
    } else if (a.type == kKxTypeTamrin) {
        NicBuffer buffer(wire::kProfileBytes);
        if (!buffer || !read_common_profile(a, buffer)) return st::kFailed;
        const std::uint32_t count = le::u32(buffer.span(), wire::kProfileCount);
        // A count past what the firmware can list is not scanned, and the state is shown as N/A.
        if (count > wire::kCommonProfileMaxCount) return set_state(a, kNotApplicable) ? 0 : 1;
        pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:resource count = %d\n", __func__,
               static_cast<int>(count));
        const std::span<const std::uint8_t> all = buffer.span();
        for (std::uint32_t i = 0; i < count; ++i) {
            // Descriptor i starts i descriptor sizes past the first; for example, descriptor 2
            // sits at kProfileDescriptors plus twice kCommonDescBytes. The check below stops
            // before reading past the reply.
            const std::size_t at = wire::kProfileDescriptors + i * wire::kCommonDescBytes;
            if (at + wire::kCommonDescBytes > all.size()) break;
            // A descriptor matches only when it is a PCI-function descriptor for this function
            // (after masking), with both its kind and state bytes at 1. The first match wins.
            if (le::u8(all, at + wire::kDescType) == wire::kCommonDescPciFunction &&
                (le::u16(all, at + wire::kCommonDescFunction) & wire::kDescFunctionMask) ==
                    function &&
                le::u8(all, at + wire::kCommonDescKind) == 1 &&
                le::u8(all, at + wire::kCommonDescState) == 1)
                return set_state(a, state_text(le::u8(all, at + wire::kCommonDescSriov)))
                           ? st::kOk
                           : st::kFailed;
        }
    }
    // Reached for a Kx3 with no record, a Tamrin with no matching descriptor, or any other adapter
    // type.
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "SRIOV State is not supported for given pf.\n");
    return set_state(a, kNotApplicable) ? st::kOk : st::kFailed;
}

// Profile-path write, which sends one NIC-function descriptor carrying the new SR-IOV byte. Like
// the read, it returns kTamrinProfile or kNotSupported so the caller can fall back.
std::uint32_t ZOTA_set_SRIOVState(const NicAddress& a, bool enable) {
    if (a.type == kKxTypeTamrin) return ns::kTamrinProfile;
    std::uint32_t function = 0;
    if (!nic_function_number(a.nic, __func__, function)) return st::kFailed;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:pf_number = %d value = %s\n", __func__,
           static_cast<int>(function), enable ? "Enabled" : "Disabled");
    // Sized for the header plus exactly one descriptor. The array starts zeroed, so every byte not
    // written below goes out as 0.
    std::array<std::uint8_t, wire::kProfileSetFirst + wire::kDescNicFunctionBytes> request{};
    const std::size_t at = wire::kProfileSetFirst;
    // The read-side count is 0 and the set-side count is 1, so the request carries a single
    // descriptor to change.
    le::put_u32(request, wire::kProfileCount, 0);
    le::put_u32(request, wire::kProfileSetCount, 1);
    le::put_u8(request, at + wire::kDescType, wire::kDescNicFunction);
    le::put_u8(request, at + wire::kDescLength, wire::kDescNicFunctionBytes);
    le::put_u8(request, at + wire::kDescFlags, 0);
    le::put_u16(request, at + wire::kDescFunction,
                static_cast<std::uint16_t>(function & wire::kDescFunctionMask));
    le::put_u8(request, at + wire::kDescSriov, enable ? 1 : 0);
    le::put_u8(request, at + wire::kDescNicTail, 255);
    const std::uint32_t s =
        ioctl_set_profile_config(a.port, request, static_cast<std::uint32_t>(request.size()),
                                 a.domain, a.port_number, wire::kProtocolNic);
    // As with the read, this is left unrecorded so the legacy write can be tried.
    if (s == ns::kNotSupported) return s;
    if (s != 0) return fail_because(ns::kMultiChannelSet);
    // The adapter is marked changed and kSriovChanged recorded only after the firmware accepted
    // the change.
    nic_config_changed(a.adapter);
    zota_set_last_status(ns::kSriovChanged, nullptr);
    return st::kOk;
}

// Older per-chip write. A Kx3 rewrites its configuration block with the function's SR-IOV byte
// changed, and a Tamrin sends one common-profile descriptor. Any other type fails with kSriovSet.
std::uint32_t ZOTA_set_legacy_sriov_state(const NicAddress& a, bool enable) {
    std::uint32_t function = 0;
    if (!nic_function_number(a.nic, __func__, function)) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s:pf_number is invalid\n", __func__);
        return st::kFailed;
    }
    if (a.type == kKxTypeKx3) {
        std::array<std::uint8_t, wire::kKxConfBytes> conf{};
        if (ioctl_get_kx_conf_V1(a.port, conf, wire::kKxConfBytes, a.domain, a.port_number,
                                 wire::kProtocolNic) != 0) {
            return fail_because(ns::kSriovGet);
        }
        const long at = zota_find_kx3_record(conf, function);
        if (at < 0) {
            // Nothing holds the function's state: nothing changed, and that
            // is not a change done.
            return fail_because(ns::kSriovSet);
        }
        // The change is made on a copy of the block just read, so every other byte goes back to
        // the firmware as it was.
        std::array<std::uint8_t, wire::kKxConfBytes> copy = conf;
        le::put_u8(copy, static_cast<std::size_t>(at) + wire::kKxConfSriov, enable ? 1 : 0);
        const std::uint32_t s = ioctl_set_kx_conf_V1(a.port, copy, wire::kKxConfBytes, a.domain,
                                                     a.port_number, wire::kProtocolNic);
        // A kUmcEnabled refusal is reported as itself, and every other failure as kSriovSet.
        if (s != 0) return fail_because(s == ns::kUmcEnabled ? ns::kUmcEnabled : ns::kSriovSet);
    } else if (a.type == kKxTypeTamrin) {
        NicBuffer buffer(wire::kProfileBytes);
        // The profile is read here only to check its descriptor count before any change is sent.
        if (!buffer || !read_common_profile(a, buffer)) return st::kFailed;
        // A profile past the descriptors the firmware can list cannot be
        // told to hold this function's state: nothing is sent, and that is
        // not a change done.
        if (const std::uint32_t count = le::u32(buffer.span(), wire::kProfileCount);
            count > wire::kCommonProfileMaxCount) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: resource count = %u is past %u\n", __func__,
                   count, wire::kCommonProfileMaxCount);
            set_state(a, kNotApplicable);
            return fail_because(ns::kSriovSet,
                                "Failed to set SRIOV state for the interface. The adapter's "
                                "profile lists more functions than can be configured.");
        }
        std::array<std::uint8_t, wire::kCommonSetBytes> request{};
        const std::size_t at = wire::kProfileSetFirst;
        // Only the set-side count is written; the read-side count keeps the zeroed 0.
        le::put_u32(request, wire::kProfileSetCount, 1);
        le::put_u8(request, at + wire::kDescType, wire::kCommonDescPciFunction);
        le::put_u8(request, at + wire::kDescFlags, 1u << 6);
        le::put_u16(request, at + wire::kCommonDescFunction,
                    static_cast<std::uint16_t>(function & wire::kDescFunctionMask));
        le::put_u8(request, at + wire::kCommonDescSriov, enable ? 1 : 0);
        le::put_u8(request, at + wire::kCommonDescState, 255);
        le::put_u8(request, at + wire::kCommonDescKind, 255);
        // This field differs by direction: 7 when enabling and 0xFFFF when disabling.
        le::put_u16(request, at + wire::kCommonDescVfs, enable ? 7 : 0xFFFF);
        le::put_u8(request, at + wire::kCommonDescTail, 0);
        const std::uint32_t s = ioctl_set_common_profile_config(
            a.port, request, wire::kCommonSetBytes, a.domain, a.port_number, adapter_instance(a));
        if (s != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
                   "%s: ioctl_set_common_profile_config failed with status = %d\n", __func__,
                   static_cast<int>(s));
            return fail_because(ns::kSriovSet);
        }
    } else {
        return fail_because(ns::kSriovSet);
    }
    // Both chip paths reach this point only on success.
    nic_config_changed(a.adapter);
    zota_set_last_status(ns::kSriovChanged, nullptr);
    return st::kOk;
}

// The firmware's current state into the cache: the profile path, else the
// older records.
std::uint32_t read_state(const NicAddress& a) {
    std::uint32_t s = ZOTA_get_SRIOVState(a);
    // kNotSupported (the firmware lacks the profile commands) and kTamrinProfile both send the
    // read to the older records. Any other result is final.
    if (s == ns::kNotSupported || s == ns::kTamrinProfile) s = ZOTA_get_legacy_sriov_state(a);
    // Every nonzero status collapses to kFailed, and whatever status was recorded along the way is
    // kept.
    return s == 0 ? st::kOk : st::kFailed;
}

// True when bit 6 of the firmware-config flags word is set. A failed read answers false, so the
// state is then read normally.
bool no_virtual_functions(const NicAddress& a) {
    std::array<std::uint8_t, wire::kFwConfigBytes> config{};
    if (ioctl_get_fw_config(nic_first_port(a.adapter), config, 0, 0, adapter_instance(a)) != 0)
        return false;
    const std::uint32_t caps = le::u32(config, wire::kFwConfigFlags) & (1u << 6);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "%s:function_caps = %d\n", __func__,
           static_cast<int>(caps));
    return caps != 0;
}

// SRIOVState handler. A get refreshes the cached state from the firmware and copies it out. A set
// first reads the current state, does nothing when it already matches, and otherwise writes
// through the profile path or the older records.
std::uint32_t handle_SRIOVState(zota_node* property, char* buffer, std::uint32_t operation) {
    // Inside a virtual machine a get starts with N/A in the buffer; the handler does not return
    // here.
    if (vm_flag == 1 && operation == ZOTA_PROP_GET) nic_put_buffer(buffer, kNotApplicable);
    const NicAddress a = address_of(property ? property->parent : nullptr);
    if (a.adapter == nullptr || a.type == kKxTypeUnknown) return st::kFailed;
    // Kx2 adapters have no SR-IOV state: a set is refused with kSriovKx2, and any other operation
    // shows N/A.
    if (a.type == kKxTypeKx2) {
        if (operation == ZOTA_PROP_SET) return fail_because(ns::kSriovKx2);
        set_state(a, kNotApplicable);
        copy_cached(property, buffer);
        return st::kOk;
    }
    if (operation == ZOTA_PROP_GET) {
        // Tamrin adapters skip the firmware-config check and always read their state.
        if (a.type != kKxTypeTamrin && no_virtual_functions(a)) {
            set_state(a, kNotApplicable);
        } else if (read_state(a) != 0) {
            return st::kFailed;
        }
        copy_cached(property, buffer);
        return st::kOk;
    }
    // Any operation other than get and set succeeds without touching the firmware.
    if (operation != ZOTA_PROP_SET) return st::kOk;
    if (vm_flag == 1) return fail_because(ns::kVirtualFunction);
    // Compare with what the firmware holds now, not with a cached default.
    if (read_state(a) != 0) return st::kFailed;
    const char* current = zota::walk::cached(a.nic, "SRIOVState");
    // Any value other than Disabled, in any letter case, counts as enabling, so "enabled" and "On"
    // both give true.
    const bool enable = ::strcasecmp(buffer, "Disabled") != 0;
    // The comparison ignores case, so a cached Enabled and a requested "ENABLED" match. Nothing is
    // sent, and the already-enabled status is recorded.
    if (current && ::strcasecmp(current, buffer) == 0) {
        zota_set_last_status(enable ? ns::kSriovAlreadyEnabled : ns::kSriovAlreadyDisabled,
                             nullptr);
        return st::kOk;
    }
    // Uses the same fallback order as the read: the profile path first, then the older records
    // when that path is unsupported or the adapter is a Tamrin.
    std::uint32_t s = ZOTA_set_SRIOVState(a, enable);
    if (s == ns::kNotSupported || s == ns::kTamrinProfile)
        s = ZOTA_set_legacy_sriov_state(a, enable);
    if (s != 0) return st::kFailed;
    // The new state is the firmware's now; it takes effect after a reboot.
    set_state(a, enable ? "Enabled" : "Disabled");
    return st::kOk;
}

} // namespace

void zota_register_sriov_handlers() {
    zota_register_property_handler("handle_SRIOVState", handle_SRIOVState);
}
