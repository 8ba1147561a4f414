// LUN rescans and inquiries, the LUN properties a target's answers fill
// (vendor, model, serial number, type, size, block size, host name, number),
// the extended timeout of targets, and the registration of the discovery
// area's handlers.
#include "zota/backend/discovery/discovery.h"
#include "zota/backend/discovery/scsi_reply.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/node_record.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/wire/discovery_wire.h"
#include "zota/schema/handlers.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
using namespace zota::login;
using zota::walk::instances;

constexpr std::uint32_t kLunNumberMask = 0x3FFF;
constexpr unsigned kLunNumberShift = 16;

// Where a LUN's commands go: the session it was found through when it is
// still there, else the target's first session.
struct LunPath {
    // The port comes from the chosen session's record; the domain and port number come from the
    // target node.
    zota_cmd_addr addr;
    std::uint32_t handle = 0;
    // The LUN exactly as the LUN record stores it.
    std::uint64_t lun = 0;
};

// Fails with kFailed when the node has no LUN record or no parent, and with kNoSession when no
// Session under the target has a session record.
std::uint32_t path_of(zota_node* lun, LunPath& out) {
    const auto* rec = zota_record_as<zota_lun_record>(lun);
    zota_node* target = lun ? lun->parent : nullptr;
    if (rec == nullptr || target == nullptr) return fail_with(st::kFailed);
    const zota_session_record* chosen = nullptr;
    for (zota_node* s : instances(target, "Session")) {
        const zota_session_record* r = session_record(s);
        if (r == nullptr) continue;
        // The first session with a record is the fallback, and a handle match replaces it. With
        // session handles 7 then 9 and a LUN found through 9, 7 is held first, then 9 is chosen
        // and the loop stops. With the LUN's handle 4, 7 is used.
        if (chosen == nullptr || r->handle == rec->session_handle) chosen = r;
        if (r->handle == rec->session_handle) break;
    }
    if (chosen == nullptr) return fail_with(st::kNoSession);
    const zota_cmd_addr base = zota_cmd_addr_of(target);
    out = {{chosen->port, base.domain, base.port_number}, chosen->handle, rec->lun};
    return 0;
}

// Sets nothing when the standard INQUIRY data cannot be parsed. The device type is written in hex,
// so type 0 reads "0x0".
std::uint32_t set_inquiry(zota_node* lun, const std::vector<std::uint8_t>& data) {
    std::optional<zota::scsi::Inquiry> i = zota::scsi::parse_inquiry(data);
    if (!i) return fail_with(st::kLunInfo);
    set_prop_val(lun, "DeviceVendorName", "%s", i->vendor.c_str());
    set_prop_val(lun, "DeviceModelNumber", "%s", i->product.c_str());
    set_prop_val(lun, "LUNType", "0x%x", i->device_type);
    return 0;
}

// The same buffer takes the standard page and then the unit serial page. Vendor, model and type
// are already set when the serial fetch runs, so a serial failure still leaves them updated.
std::uint32_t get_std_inquiry_props(zota_node* lun) {
    LunPath p;
    if (std::uint32_t s = path_of(lun, p); s != 0) return s;
    std::vector<std::uint8_t> data;
    if (std::uint32_t s = FetchScsiInquiryData(p.addr, p.handle, p.lun, data); s != 0) return s;
    if (std::uint32_t s = set_inquiry(lun, data); s != 0) return s;
    if (std::uint32_t s = FetchLSNInquiryData(p.addr, p.handle, p.lun, data); s != 0) return s;
    std::optional<std::string> serial = zota::scsi::parse_unit_serial(data);
    if (!serial) return fail_with(st::kLunInfo);
    set_prop_val(lun, "LUNSerialNumber", "%s", serial->c_str());
    return 0;
}

// READ CAPACITY(10) goes first. Only when its parse reports needs_16 is the 16-byte form sent, and
// its result replaces the first. lun_size_text is told which form the size came from.
std::uint32_t get_read_capacity(zota_node* lun) {
    LunPath p;
    if (std::uint32_t s = path_of(lun, p); s != 0) return s;
    std::vector<std::uint8_t> data;
    if (std::uint32_t s = FetchReadCapacityData(p.addr, p.handle, p.lun, 0, data); s != 0) return s;
    std::optional<zota::scsi::Capacity10> c10 = zota::scsi::parse_read_capacity10(data);
    if (!c10) return fail_with(st::kLunInfo);
    zota::scsi::Capacity c = c10->capacity;
    if (c10->needs_16) {
        if (std::uint32_t s = FetchReadCapacityData(p.addr, p.handle, p.lun, 1, data); s != 0)
            return s;
        std::optional<zota::scsi::Capacity> c16 = zota::scsi::parse_read_capacity16(data);
        if (!c16) return fail_with(st::kLunInfo);
        c = *c16;
    }
    set_prop_val(lun, "BlockSize", "%u", c.block_length);
    set_prop_val(lun, "LUNSize", "%s", zota::scsi::lun_size_text(c.bytes, c10->needs_16).c_str());
    return 0;
}

// LUNName is the logical HBA's IfName followed by two words from the chosen session's
// configuration. An empty IfName fails before any command is sent.
std::uint32_t get_lunname_prop(zota_node* lun) {
    LunPath p;
    if (std::uint32_t s = path_of(lun, p); s != 0) return s;
    zota_node* lhba = zota::walk::ancestor(lun, "LogicalHBA");
    const std::string ifname = text_of(lhba, "IfName");
    if (ifname.empty()) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "Failed to get Ifname for this lhba\n");
        return fail_with(st::kFailed);
    }
    std::vector<std::uint8_t> config;
    if (std::uint32_t s = zota::iscsi::read_session_config(p.addr, p.handle, config); s != 0)
        return s;
    // The reply must cover the four bytes of the word at kSsnCfgLunNameB before either word is
    // read.
    if (config.size() < w::kSsnCfgLunNameB + 4) return fail_with(st::kGetSessionConfig);
    set_prop_val(lun, "LUNName", "%s:%u:%u", ifname.c_str(),
                 zota::le::u32(config, w::kSsnCfgLunNameA),
                 zota::le::u32(config, w::kSsnCfgLunNameB));
    return 0;
}

std::uint32_t get_lun_number(zota_node* lun) {
    const auto* rec = zota_record_as<zota_lun_record>(lun);
    if (rec == nullptr) return fail_with(st::kFailed);
    // Only the low 32 bits of the stored LUN are kept. The number is bits 16 to 29 of that word:
    // 0x00050000 gives 5, and 0x40050000 also gives 5 because bits 30 and up are masked away.
    const auto first_word = static_cast<std::uint32_t>(rec->lun);
    set_prop_val(lun, "LUNNumber", "%u", first_word >> kLunNumberShift & kLunNumberMask);
    return 0;
}

// A LUN property: read by its loader, then answered from the cache.
template <std::uint32_t (*Load)(zota_node*)>
std::uint32_t lun_property(zota_node* property, char* value, std::uint32_t operation) {
    // The property's parent is the LUN, and a set is refused. Each get runs the loader, which
    // writes properties onto the LUN. The value is then read back under the property's own name,
    // so one loader can serve several properties. get_std_inquiry_props, for example, fills the
    // vendor, model, type and serial number. The copy is cut to kValueBytes.
    zota_node* lun = property ? property->parent : nullptr;
    if (lun == nullptr || value == nullptr || operation == ZOTA_PROP_SET)
        return fail_with(st::kFailed);
    if (std::uint32_t s = Load(lun); s != 0) return s;
    std::snprintf(value, kValueBytes, "%s", text_of(lun, property->name).c_str());
    return 0;
}

// Gives a target's first Session instance, or nullptr. Callers use it both to route commands and
// to test whether the target has any session.
zota_node* first_session(zota_node* target) {
    std::vector<zota_node*> sessions = instances(target, "Session");
    return sessions.empty() ? nullptr : sessions.front();
}

} // namespace

// No session and partial LUN info are only recorded as the last status, and the action still
// returns 0. Other failures keep their status or fall back to kFailed. A clean rescan clears the
// last status.
std::uint32_t do_ReScanLUNS(zota_node* target, zota_node*, zota_params&) {
    bool changed = false;
    std::uint32_t s = get_all_luns(target, &changed);
    if (s == st::kNoSession) {
        zota_set_last_status(st::kNoSession, nullptr);
        return 0;
    }
    if (s == st::kLunInfo) {
        zota_set_last_status(st::kLunInfo, "Failed to get LUN info for some sessions. Please check "
                                           "zota2d.log for the actual sessions failed.");
        return 0;
    }
    if (s != 0) return keep_or_fail(s, st::kFailed);
    zota_clear_last_status();
    return 0;
}

std::uint32_t do_StdInquiry(zota_node* lun, zota_node*, zota_params&) {
    // Goes through the target's first session rather than path_of. The port comes from that
    // session's record, and the domain and port number from the LUN node.
    zota_node* session = first_session(lun ? lun->parent : nullptr);
    const auto* rec = zota_record_as<zota_lun_record>(lun);
    const zota_session_record* srec = session_record(session);
    if (srec == nullptr || rec == nullptr) return fail_with(st::kNoSession);
    const zota_cmd_addr base = zota_cmd_addr_of(lun);
    const zota_cmd_addr a{srec->port, base.domain, base.port_number};
    std::vector<std::uint8_t> data;
    std::uint32_t s = FetchScsiInquiryData(a, srec->handle, rec->lun, data);
    // A failed INQUIRY is sent once more before the action fails with kLunInfo.
    if (s != 0) s = FetchScsiInquiryData(a, srec->handle, rec->lun, data);
    if (s != 0) return keep_or_fail(s, st::kLunInfo);
    return set_inquiry(lun, data);
}

// Every call is refused before any command is built, with kNotImplemented and an explanatory
// message.
std::uint32_t do_SCSIWrite(zota_node*, zota_node*, zota_params&) {
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: refused; nothing was sent\n", __func__);
    return fail_with(
        st::kNotImplemented,
        "SCSI writes are refused: this management path never writes to a target's data.");
}

// Only targets without a session get the default ETO; targets with sessions are left as they are.
// Always returns 0.
std::uint32_t refresh_eto(zota_node* lhba) {
    for (zota_node* target : instances(lhba, "Target"))
        if (first_session(target) == nullptr) set_default_eto(target);
    return 0;
}

std::uint32_t handle_Target_ETO(zota_node* property, char* value, std::uint32_t operation) {
    zota_node* target = property ? property->parent : nullptr;
    if (target == nullptr || value == nullptr) return fail_with(st::kFailed);
    // A get asks the adapter for the ETO only when the target has a session, then answers with the
    // ETO property text.
    if (operation != ZOTA_PROP_SET) {
        if (first_session(target) != nullptr) {
            const zota_cmd_addr a = zota_cmd_addr_of(target);
            if (std::uint32_t s = get_eto_prop(a.port, a.domain, a.port_number, target, 0); s != 0)
                return keep_or_fail(s, st::kGetSessionConfig);
        }
        std::snprintf(value, kValueBytes, "%s", text_of(target, "ETO").c_str());
        return 0;
    }
    // A set writes the value to each session in turn. The first session that fails stops the loop,
    // and the sessions before it keep the new value.
    for (zota_node* session : instances(target, "Session")) {
        const zota_session_record* rec = session_record(session);
        if (rec == nullptr) return fail_with(st::kFailed);
        if (std::uint32_t s = set_eto_prop(target, value, rec->handle); s != 0)
            return keep_or_fail(s, st::kSetSessionConfig);
    }
    signature(target);
    // A target with sessions shows what its first session now holds; one
    // without keeps the number as the adapter reads it.
    if (first_session(target) == nullptr)
        set_prop_val(target, "ETO", "%lu", std::strtoul(value, nullptr, 0));
    return 0;
}

// The names are how the schema finds the handlers. All four LUN properties go through
// lun_property, each with its own loader.
void zota_register_discovery_handlers() {
    static constexpr zota_named_property kProperties[] = {
        {"handle_discoveryparams", handle_discoveryparams},
        {"handle_Target_ETO", handle_Target_ETO},
        {"handle_StdInquiry_properties", lun_property<get_std_inquiry_props>},
        {"handle_lun_block_size", lun_property<get_read_capacity>},
        {"handle_LUNName", lun_property<get_lunname_prop>},
        {"handle_LUNNumber", lun_property<get_lun_number>},
    };
    zota_register_property_handlers(kProperties);
    static constexpr zota_named_action kActions[] = {
        {"do_AddSendTargetPortal", do_AddSendTargetPortal},
        {"do_DeleteSendTargetPortal", do_DeleteSendTargetPortal},
        {"do_DiscoverTargets", do_DiscoverTargets},
        {"do_RefreshAvailableTargets", do_RefreshAvailableTargets},
        {"do_ConfigureiSNSServer", do_ConfigureiSNSServer},
        {"do_DeleteiSNSServer", do_DeleteiSNSServer},
        {"do_DiscoveryiSNSThruDHCP", do_DiscoveryiSNSThruDHCP},
        {"do_ReScanLUNS", do_ReScanLUNS},
        {"do_StdInquiry", do_StdInquiry},
        {"do_SCSIWrite", do_SCSIWrite},
    };
    zota_register_action_handlers(kActions);
}
