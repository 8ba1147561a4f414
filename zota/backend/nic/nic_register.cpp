/*
 * Registers the property handlers of every NIC-side area in one call: event log, erase, port
 * speed, VPD, NC-SI, extended FAT, vNIC and SR-IOV.
 */
#include "zota/backend/nic/nic.h"

void zota_register_nic_handlers() {
    zota_register_eventlog_handlers();
    zota_register_erase_handlers();
    zota_register_port_speed_handlers();
    zota_register_vpd_handlers();
    zota_register_ncsi_handlers();
    zota_register_extfat_handlers();
    zota_register_vnic_handlers();
    zota_register_sriov_handlers();
}
