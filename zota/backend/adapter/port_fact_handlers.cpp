// The property handlers over the port facts: each refreshes its value from
// the driver and hands the cached text back.
#include "zota/backend/adapter/controller_family.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/core/property.h"
#include "zota/schema/handlers.h"

namespace {

std::uint32_t handle_nic_MTUSize(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* port = property ? property->parent : nullptr;
    if (std::uint32_t s = ZOTA_get_nic_mtusize(port, get_port_number(port)); s != 0) return s;
    copy_cached(property, buffer);
    return zota::status::kOk;
}

std::uint32_t handle_NICPhysicalHBA_MACAddress(zota_node* property, char* buffer,
                                               std::uint32_t operation) {
    zota_node* port = property ? property->parent : nullptr;
    if (operation == ZOTA_PROP_SET) return ZOTA_set_nic_macaddress(port, buffer);
    return ZOTA_get_nic_macaddress(port, buffer);
}

// The adapter's PCI Express link speed or width, from the firmware's
// answer through its lowest port: a Tamrin through its NIC function, the
// other families through an iSCSI function (a NIC one when it has none).
std::uint32_t handle_pcie_link(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* adapter = property ? property->parent : nullptr;
    if (adapter == nullptr || property->name == nullptr) return zota::status::kFailed;
    const std::uint32_t chip = get_kx_type(adapter);
    const bool tamrin = chip == kKxTypeTamrin;
    zota_node* port = nullptr;
    for (const char* kind : {tamrin ? "NICPhysicalHBA" : "iSCSIPhysicalHBA", "NICPhysicalHBA"}) {
        auto ports = zota::walk::instances(adapter, kind);
        if (!ports.empty()) {
            port = ports.front();
            break;
        }
    }
    if (port == nullptr) return zota::status::kFailed;
    char text[kValueBytes] = {};
    if (std::uint32_t s = ZOTA_get_pci_express_data(
            get_port_number(port), 0, get_phba_port_number(port), chip, port, property->name, text);
        s != 0)
        return s;
    if (set_prop_val(adapter, property->name, "%s", text) < 0) return zota::status::kFailed;
    copy_cached(property, buffer);
    return zota::status::kOk;
}

} // namespace

void zota_register_port_fact_handlers() {
    zota_register_property_handler("handle_PCIExpressLinkSpeed", handle_pcie_link);
    zota_register_property_handler("handle_PCIExpressBusWidth", handle_pcie_link);
    zota_register_property_handler("handle_nic_MTUSize", handle_nic_MTUSize);
    zota_register_property_handler("handle_NICPhysicalHBA_MACAddress",
                                   handle_NICPhysicalHBA_MACAddress);
}
