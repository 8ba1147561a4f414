// The vNIC of an iSCSI or NIC function: whether the function runs as a vNIC
// and its name, and the vNIC's outer VLAN and bandwidth limits, read from
// the firmware on each read of the vNIC group of the function's physical HBA.
#include "zota/backend/nic/nic.h"

#include "common/le.h"
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/nic/nic_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/debug_log.h"
#include "zota/core/property.h"
#include "zota/core/status.h"
#include "zota/os/commands.h"
#include "zota/os/wire/nic_wire.h"
#include "zota/schema/handlers.h"

#include <array>
#include <string_view>

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
namespace ns = zota::nic_status;

namespace {

constexpr std::uint32_t kProtocolIscsi = 1;
constexpr std::uint32_t kProtocolNic = 2;

// The function a vNIC group belongs to: its physical HBA (which carries the
// port, domain and physical port to address) and the protocol that names
// the function.
struct Function {
    zota_node* hba = nullptr;
    std::uint32_t protocol = 0;
};

Function function_of(zota_node* vnic) {
    if (zota_node* hba = zota::walk::ancestor(vnic, "NICPhysicalHBA")) return {hba, kProtocolNic};
    if (zota_node* hba = zota::walk::ancestor(vnic, "iSCSIPhysicalHBA"))
        return {hba, kProtocolIscsi};
    return {};
}

bool on_tamrin(const Function& f) {
    return get_kx_type(zota::walk::ancestor(f.hba, "Korvex")) == kKxTypeTamrin;
}

// Reads one of the function's vNIC records; false, with `code` recorded
// (212 when the firmware lacks the command), when it cannot.
template <std::size_t N>
bool read_record(const Function& f, std::array<std::uint8_t, N>& rec, std::uint32_t code,
                 std::uint32_t (*command)(std::uint32_t, std::span<std::uint8_t>, std::uint32_t,
                                          std::uint32_t, std::uint32_t)) {
    const std::uint32_t s = command(get_port_number(f.hba), rec, get_domain_id(f.hba),
                                    get_phba_port_number(f.hba), f.protocol);
    if (s == 0) return true;
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "vNIC record of port %u not read (%u)\n",
           get_port_number(f.hba), s);
    zota_set_last_status(s == ns::kNotSupported ? ns::kNotSupported : code, nullptr);
    return false;
}

// vNICEnabled and vNICName. A Tamrin has no vNICs: "False" without asking.
std::uint32_t handle_vnic_name_props(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* vnic = property ? property->parent : nullptr;
    const Function f = function_of(vnic);
    if (f.hba == nullptr) return st::kFailed;
    if (on_tamrin(f)) {
        set_prop_val(vnic, "vNICEnabled", "False");
    } else {
        std::array<std::uint8_t, wire::kVnicNameBytes> rec{};
        if (!read_record(f, rec, ns::kVnicStatus, ioctl_get_vnic_function_name)) return st::kFailed;
        set_prop_val(vnic, "vNICEnabled", "%s",
                     le::u8(rec, wire::kVnicEnabled) == 1 ? "True" : "False");
        // The name ends with its field when the firmware filled it.
        const std::string_view name = le::text(rec, wire::kVnicName, wire::kVnicNameTextBytes);
        if (!name.empty())
            set_prop_val(vnic, "vNICName", "%.*s", static_cast<int>(name.size()), name.data());
    }
    copy_cached(property, buffer);
    return st::kOk;
}

// OuterVLANID, MinBandwidth and MaxBandwidth; a Tamrin keeps the defaults.
std::uint32_t handle_vnic_stats(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* vnic = property ? property->parent : nullptr;
    const Function f = function_of(vnic);
    if (f.hba == nullptr) return st::kFailed;
    if (!on_tamrin(f)) {
        std::array<std::uint8_t, wire::kVnicStatsBytes> rec{};
        if (!read_record(f, rec, ns::kVnicConfig, ioctl_get_vnic_function_stats))
            return st::kFailed;
        set_prop_val(vnic, "OuterVLANID", "%u",
                     static_cast<unsigned>(le::u16(rec, wire::kVnicOuterVlan)));
        set_prop_val(vnic, "MinBandwidth", "%u",
                     static_cast<unsigned>(le::u16(rec, wire::kVnicMinBandwidth)));
        set_prop_val(vnic, "MaxBandwidth", "%u",
                     static_cast<unsigned>(le::u16(rec, wire::kVnicMaxBandwidth)));
    }
    copy_cached(property, buffer);
    return st::kOk;
}

} // namespace

void zota_register_vnic_handlers() {
    static constexpr zota_named_property kProperties[] = {
        {"handle_nic_vnic_name_props", handle_vnic_name_props},
        {"handle_iscsi_vnic_name_props", handle_vnic_name_props},
        {"handle_nic_vnic_stats", handle_vnic_stats},
        {"handle_iscsi_vnic_stats", handle_vnic_stats},
    };
    zota_register_property_handlers(kProperties);
}
