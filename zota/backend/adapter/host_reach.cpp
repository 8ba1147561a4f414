/*
 * Turns the outcome of the last NIC port listing into text and into a host state note that tells
 * why adapters or NIC functions could not be seen. zota_nic_failure takes the first failure in
 * this order: open error, chip information, interface names. zota_account_for_ports then files
 * that failure. It is an unreadable adapter when ports were found or the driver opened, no
 * adapters when nothing failed, and otherwise an unreachable driver with a message for the
 * configured driver kind.
 */
#include "zota/backend/adapter/host_reach.h"

#include "common/settings.h"
#include "zota/core/host_state.h"
#include "zota/core/zota.h"
#include "zota/os/devices.h"
#include "zota/os/wire/driver_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// An empty string means the listing had no failure; a failed open hides the later flags.
std::string zota_nic_failure(const NicReach& reach) {
    char text[512];
    if (reach.open_error != 0)
        std::snprintf(text, sizeof text,
                      "the NIC functions could not be listed: the driver's device node %s did not "
                      "open (%s)",
                      std::string(zota::wire::kNicNode).c_str(), std::strerror(reach.open_error));
    else if (reach.chip_unread)
        std::snprintf(text, sizeof text,
                      "the NIC functions could not be listed: the driver did not answer the chip "
                      "information request");
    else if (reach.names_unread)
        std::snprintf(text, sizeof text,
                      "the driver reports %u NIC ports, but their interface names could not be "
                      "read from %s",
                      reach.reported, zota::host_path("/etc/vmware/esx.conf").c_str());
    else
        return {};
    return text;
}

void zota_account_for_ports(std::uint32_t iscsi_ports, std::uint32_t nic_ports) {
    const NicReach reach = os_last_nic_reach();
    const std::string nic_failure = zota_nic_failure(reach);
    // Once any port is found, a NIC failure is only noted as an unreadable adapter, never as a
    // missing driver.
    if (iscsi_ports != 0 || nic_ports != 0) {
        if (!nic_failure.empty())
            zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE, "%s", nic_failure.c_str());
        return;
    }
    if (nic_failure.empty()) {
        zota_host_state_note(ZOTA_HOST_NO_ADAPTERS, "%s", "");
        return;
    }
    if (reach.open_error == 0) {
        // The driver answered, but what it listed could not be used.
        zota_host_state_note(ZOTA_HOST_ADAPTER_UNREADABLE, "%s", nic_failure.c_str());
        return;
    }
    switch (zota::driver_kind()) {
    case zota::DriverKind::Unknown:
        zota_host_state_note(ZOTA_HOST_DRIVER_UNREACHABLE,
                             "ZOTA_DRIVER is \"%s\": it must be \"device\" or \"emulator\"",
                             zota::driver_setting().c_str());
        break;
    // Under the emulator, ENODEV stands for a connection that could not be made, so the message
    // names the socket path instead of the node.
    case zota::DriverKind::Emulator:
        // The seam reads a connection that cannot be made as "no device".
        if (reach.open_error == ENODEV)
            zota_host_state_note(ZOTA_HOST_DRIVER_UNREACHABLE,
                                 "cannot connect to the adapter emulator at %s",
                                 zota::emulator_socket_path().c_str());
        else
            zota_host_state_note(
                ZOTA_HOST_DRIVER_UNREACHABLE, "the adapter emulator did not open %s: %s",
                std::string(zota::wire::kNicNode).c_str(), std::strerror(reach.open_error));
        break;
    // ENOENT adds a hint that the adapter driver may not be loaded.
    case zota::DriverKind::Device:
        zota_host_state_note(
            ZOTA_HOST_DRIVER_UNREACHABLE, "cannot open the driver's device node %s: %s%s",
            zota::host_path(zota::wire::kNicNode).c_str(), std::strerror(reach.open_error),
            reach.open_error == ENOENT ? " (is the adapter driver loaded?)" : "");
        break;
    }
}
