// An adapter's PCI configuration space as the emulator shows it, to the
// firmware's configuration read and to the NIC driver's direct read alike.
#pragma once

#include "common/le.h"
#include "emulator/fixture.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cstdint>

namespace kxemu {

// 4 KiB of configuration space: IDs and the PCI Express link status, which
// is where the host reads link speed and width on every family.
inline std::array<std::uint8_t, zota::wire::kPciConfSpaceBytes> config_space(const Adapter& a) {
    namespace wire = zota::wire;
    std::array<std::uint8_t, wire::kPciConfSpaceBytes> cs{};
    zota::le::put_u16(cs, 0, a.vendor_id);
    zota::le::put_u16(cs, 2, a.pci_device_id);
    std::uint32_t link =
        (std::uint32_t{a.pcie_speed_code} << 16) | (std::uint32_t{a.pcie_width} << 20);
    zota::le::put_u32(cs, wire::kPcieLinkRegister, link);
    zota::le::put_u32(cs, wire::kTamrinLinkRegister, link);
    return cs;
}

} // namespace kxemu
