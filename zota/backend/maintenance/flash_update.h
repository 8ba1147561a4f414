// Firmware update of an adapter: the UpgradeFlashROM action and the writers
// of each image layout. The image is checked whole (flash_image.h) before
// anything is written, and each writer works on those same bytes.
#pragma once

#include "zota/backend/maintenance/flash_image.h"
#include "zota/core/hierarchy.h"
#include "zota/core/property.h"

#include <cstdint>

// Where the commands of an update go: the adapter's first iSCSI (else NIC)
// port, the domain and physical port of the action's node, and the adapter's
// preferred function.
struct zota_flash_target {
    zota_node* adapter = nullptr;
    std::uint32_t port = 0;
    std::uint32_t domain = 0;
    std::uint32_t physical_port = 0;
    std::uint32_t protocol = 0;
};

// Results of the writers. A writer's failure has been logged; the update
// records the failure message.
inline constexpr std::uint32_t kFlashWriteOk = 0;
inline constexpr std::uint32_t kFlashWriteFailed = 1;
inline constexpr std::uint32_t kFlashWriteRebootDue = 54; // Tamrin: the new firmware needs a reboot

std::uint32_t do_UpgradeFlashROM(zota_node* adapter, zota_node* action, zota_params& params);

// 1 when the adapter's active firmware is newer than the last one without
// an NC-SI component (or its version cannot be read), else 0.
std::uint32_t is_ncsi_required(zota_node* adapter);
// 1 when the adapter's PHY takes PHY firmware (or there is no port to ask).
std::uint32_t phy_flashing_required(zota_node* adapter);
// 1 when the redboot component in the image differs from the adapter's.
std::uint32_t if_required_redboot_flash(const zota_flash_target& t, zota::flash::Bytes image);

// Writes one component through the flash command; 0, or the transport's or
// firmware's status (logged).
std::uint32_t flash_component(const zota_flash_target& t, std::uint32_t flash_type,
                              zota::flash::Bytes data);
// The writers of the three layouts, on a checked image. They stop at the
// first failure.
std::uint32_t flash_kx2(const zota_flash_target& t, zota::flash::Bytes image,
                        const zota::flash::KfpLayout& layout);
std::uint32_t flash_kx3(const zota_flash_target& t, zota::flash::Bytes image,
                        const zota::flash::KfpLayout& layout);
std::uint32_t flash_tamrin_image(const zota_flash_target& t, zota::flash::Bytes image);
