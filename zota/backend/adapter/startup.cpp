// The back end's start-up: ports into adapters, adapters into the
// hierarchy, and the host-side configuration restored onto them.
#include "common/le.h"
#include "common/settings.h"
#include "zota/backend/adapter/adapters.h"
#include "zota/backend/adapter/controller_attributes.h"
#include "zota/backend/adapter/hierarchy_refresh.h"
#include "zota/backend/adapter/host_reach.h"
#include "zota/backend/adapter/startup_phases.h"
#include "zota/backend/backend.h"
#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/iscsi/iscsi_targets.h"
#include "zota/backend/nic/nic_startup.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/alloc.h"
#include "zota/core/debug_log.h"
#include "zota/core/host_state.h"
#include "zota/core/property.h"
#include "zota/core/unread.h"
#include "zota/os/commands.h"
#include "zota/os/devices.h"
#include "zota/os/glob.h"
#include "zota/os/host_facts.h"
#include "zota/os/transport.h"
#include "zota/os/wire/iscsi_wire.h"
#include "zota/schema/builders.h"

#include <array>
#include <cstdio>
#include <new>
#include <string>

namespace wire = zota::wire;
namespace le = zota::le;
using zota::startup::Phase;
using zota::startup::PhaseTimer;

namespace {

constexpr int kServiceVersion[] = {4, 6, 198, 0};
constexpr int kHierarchyVersion[] = {4, 6};
constexpr std::size_t kMacQueryBytes = 72;
constexpr std::size_t kHostAdapterNameMax = 32;

// The iSCSI port handles stay open while the hierarchy lives; the NIC device
// is opened per command. Whatever start-up opened goes back unless it
// succeeds, so a retry starts from nothing.
class PortHandles {
  public:
    ~PortHandles() {
        os_put_nic_port_instances(zota_glob.nic_port_instances);
        if (!keep_iscsi_) os_put_port_instances(zota_glob.port_instances);
    }
    void keep_iscsi() { keep_iscsi_ = true; }

  private:
    bool keep_iscsi_ = false;
};

void clear_state() {
    zota_glob.protocol_mask.fill(0);
    for (auto& ports : zota_glob.port_bitmap)
        ports.fill(0);
    zota_glob.nic_lhba.fill(0);
    zota_glob_timer.fill({});
    vm_flag = 0;
}

// The NIC side's part of each adapter; failures there never stop start-up.
void nic_side(zota_node* adapter) {
    const zota_nic_startup& steps = zota_nic_startup_steps();
    steps.event_log(adapter);
    if (steps.port_discovery_config(adapter) != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: get_port_discovery_config failed\n", __func__);
        return;
    }
    steps.extfat_modes(adapter);
    steps.ncsi_attributes(adapter);
}

// An adapter whose signature is not ours was configured by other means: the
// initiator names kept on the host no longer describe it.
void check_signature(zota_node* adapter) {
    zota_node* first = nullptr;
    for (zota_node* p : zota::walk::instances(adapter, "iSCSIPhysicalHBA"))
        if (zota_unread_reason(p) == nullptr) {
            first = p;
            break;
        }
    if (first == nullptr) return;
    const std::uint32_t port = get_port_number(first);
    if (port == kZotaNoPort) return; // not a port we opened: nothing to ask
    std::array<std::uint8_t, wire::kConfigSignBytes> sign{};
    std::uint32_t s = ioctl_get_config_sign(port, sign, 0, 0, zota::walk::instance_number(adapter));
    if (s != 0) {
        // Nothing was read, so nothing says the names are stale.
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: configuration signature unreadable (status %u); names kept\n", __func__, s);
        return;
    }
    const std::uint32_t value = le::u32(sign, wire::kConfigSignValue);
    if (value != wire::kConfigSignChanged) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_WARNING,
               "%s: configuration signature %u: dropping the saved initiator names\n", __func__,
               value);
        zota_remove_initiator_name_file();
    }
}

struct PortFacts {
    std::uint32_t port = 0;
    std::uint32_t port_number = 0;
    std::uint32_t logical_hbas = 0;
    std::array<char, kHostAdapterNameMax + 1> host_name{};
};

// The port's controller attributes: how many logical HBAs it has and which
// physical port it is. False when they cannot be read.
bool read_port_facts(zota_node* phba, PortFacts& f) {
    std::array<std::uint8_t, wire::kAttrBytes> attrs{};
    std::uint32_t s = ioctl_fetch_controller_attribs(f.port, attrs, 0, 0, wire::kProtocolIscsi);
    if (s != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: controller attributes of port %u: status %u\n",
               __func__, f.port, s);
        return false;
    }
    f.logical_hbas = le::u8(attrs, wire::kAttrLogicalHbaCount);
    f.port_number = le::u8(attrs, wire::kAttrPhysicalPort);
    set_prop_val(phba, "PortNumber", "%u", f.port_number);
    pdebug(ZOTA_LOG_BACKEND, ZOTA_INFO, "LHBA count is %d\n", static_cast<int>(f.logical_hbas));
    if (std::uint32_t n = ioctl_get_vmhba_name(f.port, f.host_name); n != 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "ioctl_get_vmhba_name failed with status %d\n",
               static_cast<int>(n));
        f.host_name.fill('\0');
    }
    return true;
}

// What start-up learnt of the host files before it touched them.
struct SavedFiles {
    bool names = false;   // intr_name.txt existed
    bool options = false; // intr_logopts.txt existed
};

// A logical HBA other than the first: named after its port's host adapter
// and index, given a default initiator name when the host kept none, and
// set up for iSCSI when its domain is enabled. 1 when start-up must fail.
std::uint32_t setup_further_logical_hba(zota_node* lhba, const PortFacts& f, std::uint32_t index,
                                        const SavedFiles& saved) {
    if (!saved.names) {
        std::array<std::uint8_t, kMacQueryBytes> query{};
        le::put_u8(query, wire::kMacQuerySelect0, 0);
        le::put_u8(query, wire::kMacQuerySelect1, 1);
        if (ioctl_get_mac_query(f.port, query, index, f.port_number, wire::kProtocolIscsi) != 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: no MAC address for logical HBA %u\n",
                   __func__, index);
            return 1;
        }
        zota_append_default_initiator_name(
            lhba, std::span<const std::uint8_t, 6>(query.data() + wire::kMacQueryAddress, 6));
    }
    return 0;
}

// What the firmware knows of a logical HBA: its name (kept on the host for
// the logical HBAs after the first), and, when the function is enabled (the
// first one always is), its targets, sessions and LUNs. Failures are logged;
// the port stays as far as it got.
void load_iscsi_state(zota_node* lhba, const PortFacts& f, std::uint32_t index) {
    if (index == 0) {
        if (setup_iscsi(lhba, "True") != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "setup_iscsi failure\n");
        return;
    }
    get_name_params(f.port, index, f.port_number, lhba, 0);
    std::array<std::uint8_t, wire::kDomainBytes> domain{};
    if (ioctl_get_domain(f.port, domain, index, f.port_number) != 0) return;
    if (index >= 32 || (le::u32(domain, wire::kDomainBits) >> index & 1u) == 0) return;
    if (setup_iscsi(lhba, "True") != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "***setup_iscsi failure***\n");
}

// One port's logical HBA: its name, its iSCSI state and what the host files
// saved for it. 1 when start-up must fail, 0 otherwise (a port that cannot
// be set up is logged and left as it is).
std::uint32_t setup_port(zota_node* phba, const SavedFiles& saved) {
    PortFacts f;
    f.port = get_port_number(phba);
    if (zota_port_record_of(phba) == nullptr) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: port node without its port record\n", __func__);
        return 1;
    }
    {
        PhaseTimer t(Phase::PortFacts);
        if (!read_port_facts(phba, f)) {
            // Without them the port has no logical HBA to show: it says it
            // could not be read, and the next refresh tries again.
            char why[96];
            std::snprintf(why, sizeof why,
                          "iSCSI port %u: its controller attributes could not be read", f.port);
            zota_mark_unread(phba, why);
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE, "%s", why);
            return 0;
        }
        if (f.logical_hbas < 1) return 0;
    }
    zota_node* lhba = nullptr;
    std::uint32_t index = 0;
    {
        PhaseTimer t(Phase::LogicalHba);
        // Only the first logical HBA exists from start; others are enabled later.
        lhba = initialize_LogicalHBA(phba, nullptr, nullptr, nullptr);
        if (lhba == nullptr || zota::walk::child(lhba, "Discovery") == nullptr) return 0;
        index = zota::walk::instance_number(lhba);
        const int ifname = index != 0
                               ? set_prop_val(lhba, "IfName", "%s-%02u", f.host_name.data(), index)
                               : set_prop_val(lhba, "IfName", "%s", f.host_name.data());
        if (ifname < 0) {
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "set ifname failure\n");
            return 0;
        }
        if (index != 0 && setup_further_logical_hba(lhba, f, index, saved) != 0) return 1;
    }
    {
        PhaseTimer t(Phase::IscsiState);
        load_iscsi_state(lhba, f, index);
    }
    {
        PhaseTimer t(Phase::LoginOptions);
        if (zota_load_initiator_login_options(lhba, saved.options) != 0) return 1;
    }
    {
        PhaseTimer t(Phase::SavedTargets);
        if (zota_restore_saved_targets(lhba) != 0) return 1;
    }
    {
        PhaseTimer t(Phase::SavedPortals);
        if (zota_restore_send_target_portals(lhba) != 0) return 1;
    }
    PhaseTimer t(Phase::Isns);
    if (zota_node* isns = zota::walk::child(phba, "iSNS"))
        if (get_all_isns(phba, f.port, index, f.port_number, isns) != 0)
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: iSNS servers not loaded\n", __func__);
    return 0;
}

// Opens the start-up's gathering of new host-file lines; writes them when
// it goes.
class StartupLines {
  public:
    StartupLines() : opened_(zota_gather_startup_lines()) {}
    ~StartupLines() {
        if (!opened_) return;
        PhaseTimer t(Phase::HostFileWrite);
        zota_write_gathered_lines();
    }
    StartupLines(const StartupLines&) = delete;
    StartupLines& operator=(const StartupLines&) = delete;

  private:
    bool opened_;
};

} // namespace

std::uint32_t set_config_sign(std::uint32_t port, std::uint32_t flag, std::uint32_t adapter) {
    std::array<std::uint8_t, wire::kConfigSignBytes> sign{};
    le::put_u32(sign, wire::kConfigSignValue,
                flag == 1 ? wire::kConfigSignChanged : wire::kConfigSignErased);
    // Mostly written once the change it marks is made: memory running out
    // here is this write's failure, which its caller weighs as it weighs any
    // other, not an exception that leaves the change half reported.
    try {
        return ioctl_set_config_sign(port, sign, 0, 0, adapter);
    } catch (const std::bad_alloc&) {
        zota_note_alloc_failure();
        return zota::status::kFailed;
    }
}

std::uint32_t backend_init() {
    zota::startup::reset_phase_times();
    PortHandles handles;
    clear_state();
    zota_host_state_begin();
    zota_unread_clear();
    bool nic_listed = true;
    {
        PhaseTimer t(Phase::Enumerate);
        zota_prepare_host_files();
        zota_glob.valid_hba = os_get_port_instances(zota_glob.port_instances);
        std::uint32_t nic_ports = 0;
        nic_listed = os_count_nic_ports(zota_glob.nic_port_instances, &nic_ports) == 0;
        zota_glob.nic_valid_hba = nic_listed ? nic_ports : 0;
    }
    zota_account_for_ports(zota_glob.valid_hba, zota_glob.nic_valid_hba);
    zota_note_nic_unlisted(!nic_listed, nullptr);
    if (zota_glob.valid_hba == 0 && zota_glob.nic_valid_hba == 0) {
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "NO KX CARD FOUND\n");
        return 0;
    }
    {
        PhaseTimer t(Phase::Adapters);
        zota_backend_watch_ports();
        ZOTA_get_all_iscsi();
        ZOTA_get_all_nic();
        if (!nic_listed) {
            const std::string why = zota_nic_failure(os_last_nic_reach());
            pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s: %s; trying again at the next refresh\n",
                   __func__, why.c_str());
            zota_note_nic_unlisted(true, why.c_str());
        }
        set_port_bitmap();
    }
    // Names of ports that could not all be identified may not be their own:
    // start-up then serves what it could read, and writes no host file.
    zota::files::WriteHold hold(zota_any_port_unidentified());
    // The lines start-up adds on its own go into each file in one write once
    // every port is loaded (also when it stops early), not once per port.
    StartupLines startup_lines;

    zota_node* root = get_node(0);
    const auto adapters = zota::walk::instances(root, "Korvex");
    {
        PhaseTimer t(Phase::NicSide);
        for (zota_node* adapter : adapters)
            if (zota_unread_reason(adapter) == nullptr) nic_side(adapter);
    }
    {
        PhaseTimer t(Phase::Signatures);
        for (zota_node* adapter : adapters)
            if (zota_unread_reason(adapter) == nullptr) check_signature(adapter);
    }

    SavedFiles saved;
    {
        PhaseTimer t(Phase::HostFileCheck);
        saved.names = zota_initiator_name_file_exists();
        check_for_corrupted_database();
        saved.options = zota_initiator_options_file_exists();
    }

    set_prop_val(root, "ZOTAServiceVersion", "%d.%d.%d.%d", kServiceVersion[0], kServiceVersion[1],
                 kServiceVersion[2], kServiceVersion[3]);
    set_prop_val(root, "ZOTAHierarchyVersion", "%d.%d", kHierarchyVersion[0], kHierarchyVersion[1]);

    for (zota_node* adapter : adapters) {
        if (zota_unread_reason(adapter) != nullptr) continue;
        if (saved.names) {
            PhaseTimer t(Phase::HostFileCheck);
            check_for_compatibility(zota::walk::instance_number(adapter));
        }
        for (zota_node* phba : zota::walk::instances(adapter, "iSCSIPhysicalHBA"))
            if (zota_unread_reason(phba) == nullptr && setup_port(phba, saved) != 0) return 1;
    }
    handles.keep_iscsi();
    return 0;
}

void backend_exit() {
    os_put_port_instances(zota_glob.port_instances);
    os_put_nic_port_instances(zota_glob.nic_port_instances);
}
