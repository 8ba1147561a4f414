// The property handlers over the port facts: each refreshes its value from
// the driver and hands the cached text back.
#include "zota/backend/backend_handlers.h"
#include "zota/backend/iscsi/iscsi_status.h"
#include "zota/backend/shared/iscsi_walk.h"
#include "zota/backend/shared/node_address.h"
#include "zota/backend/adapter/port_facts.h"
#include "zota/core/property.h"
#include "zota/schema/handlers.h"

namespace {

std::uint32_t handle_nic_MTUSize(zota_node* property, char* buffer, std::uint32_t) {
    zota_node* port = property ? property->parent : nullptr;
    if (std::uint32_t s = ZOTA_get_nic_mtusize(port, get_port_number(port)); s != 0) return s;
    copy_cached(property, buffer);
    return zx::status::kOk;
}

std::uint32_t handle_NICPhysicalHBA_MACAddress(zota_node* property, char* buffer,
                                               std::uint32_t operation) {
    zota_node* port = property ? property->parent : nullptr;
    if (operation == ZOTA_PROP_SET) return ZOTA_set_nic_macaddress(port, buffer);
    return ZOTA_get_nic_macaddress(port, buffer);
}

} // namespace

void zota_register_port_fact_handlers() {
    zota_register_property_handler("handle_nic_MTUSize", handle_nic_MTUSize);
    zota_register_property_handler("handle_NICPhysicalHBA_MACAddress",
                                   handle_NICPhysicalHBA_MACAddress);
}
