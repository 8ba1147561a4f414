// Turning a logical HBA's iSCSI function on and off. Off: the adapter stops
// the function, every session is logged out and made persistent again (boot
// flag cleared) and the targets leave the hierarchy, their saved lines and
// the adapter's entries kept, so that they come back when it is turned on:
// the function's targets, sessions and LUNs loaded again and the saved
// targets logged in.
#include "common/le.h"
#include "zota/backend/adapter/controller_attributes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_firmware.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/login/login.h"
#include "zota/backend/login/login_support.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/core/debug_log.h"
#include "zota/core/fail.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/driver_wire.h"

#include <string>

namespace {

namespace st = zota::status;
namespace w = zota::wire;
using namespace zota::login;
using zota::walk::instances;

// Sends the domain enable flag (1 on, 0 off) for the logical HBA's command address; a failure goes
// through keep_or_fail with kFailed.
std::uint32_t tell_adapter(zota_node* lhba, bool on) {
    std::array<std::uint8_t, w::kDomainBytes> payload{};
    payload[w::kDomainEnableFlag] = on ? 1 : 0;
    const zota_cmd_addr a = zota_cmd_addr_of(lhba);
    std::uint32_t s = ioctl_enable_disable_domains(a.port, payload, a.domain, a.port_number);
    return s == 0 ? 0 : keep_or_fail(s, st::kFailed);
}

// What a session's re-persistence needs, copied from the session node before its logout.
struct Saved {
    std::string address, port, initiator;
    std::uint16_t qualifier;
};

} // namespace

// The adapter is told first, and a refusal changes nothing in the hierarchy. Enabled is then set
// False before the walk, so it reads False even when some sessions fail.
std::uint32_t disable_logical_hba(zota_node* lhba) {
    if (std::uint32_t s = tell_adapter(lhba, false); s != 0) return s;
    set_prop_val(lhba, "Enabled", "%s", "False");
    std::uint32_t result = 0;
    for (zota_node* target : instances(lhba, "Target")) {
        for (zota_node* session : instances(target, "Session")) {
            Saved saved{};
            auto q = parse_isid_qualifier(text_of(session, "ISIDQualifier"));
            saved.initiator = text_of(session, "SessionInitiatorName");
            // A session whose qualifier does not parse or whose destination cannot be read is
            // skipped and marks the result failed.
            if (!q || !destination(session, saved.address, saved.port)) {
                result = st::kFailed;
                continue;
            }
            saved.qualifier = *q;
            zota_params params{};
            // The logout names the session by its instance number in parameter slot 0.
            put_slot(params, 0, std::to_string(zota::walk::instance_number(session)), kParamBytes);
            // Null options re-persist with the target's configured options, and boot "False"
            // clears the boot flag.
            if (do_Logout(target, nullptr, params) != 0 ||
                make_session_persistent(target, saved.address.c_str(), saved.port.c_str(),
                                        saved.qualifier, nullptr, "False", saved.initiator.c_str(),
                                        nullptr) != 0)
                result = st::kFailed; // the others still go
        }
        // The target node goes even when one of its sessions failed.
        delete_node(target);
    }
    return result == 0 ? 0 : keep_or_fail(result, st::kFailed);
}

// Adapter, then the function's targets, sessions and LUNs, then the saved targets; the first
// failure stops the chain with the adapter left enabled.
std::uint32_t enable_logical_hba(zota_node* lhba) {
    if (std::uint32_t s = tell_adapter(lhba, true); s != 0) return s;
    if (std::uint32_t s = setup_iscsi(lhba, "True"); s != 0) return keep_or_fail(s, st::kFailed);
    if (std::uint32_t s = add_target_from_file(lhba); s != 0) return keep_or_fail(s, st::kFailed);
    return 0;
}

// An unchanged value returns 0 at once. For True, the instance must not exceed the adapter's
// logical-HBA count (a count of 3 admits 1 to 3 and refuses 4). Any text other than True or False
// is stored without touching the adapter.
std::uint32_t write_logical_hba_enabled(zota_node* lhba, const char* value) {
    const char* now = zota::walk::cached(lhba, "Enabled");
    if (now != nullptr && same(now, value)) return 0;
    const std::uint32_t instance = zota::walk::instance_number(lhba);
    if (same(value, "True")) {
        if (instance == 0) return 0;
        std::array<std::uint8_t, zota::iscsi::kControllerAttribsBytes> attrs{};
        if (std::uint32_t s = zota::iscsi::read_controller_attribs(zota_cmd_addr_of(lhba), attrs);
            s != 0)
            return keep_or_fail(s, st::kControllerAttributes);
        if (instance > attrs[w::kAttrLogicalHbaCount])
            return fail_with(st::kFailed, "The adapter port has no such logical HBA.");
        if (std::uint32_t s = enable_logical_hba(lhba); s != 0) return s;
        signature(lhba);
        return 0;
    }
    if (same(value, "False")) {
        if (instance == 0) return fail_with(st::kLogicalHba0AlwaysEnabled);
        if (std::uint32_t s = disable_logical_hba(lhba); s != 0) return s;
        signature(lhba);
        return 0;
    }
    set_prop_val(lhba, "Enabled", "%s", value);
    return 0;
}
