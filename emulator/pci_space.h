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
inline std::array<std::uint8_t, zx::wire::kPciConfSpaceBytes> config_space(const Adapter& a) {
    namespace wire = zx::wire;
    std::array<std::uint8_t, wire::kPciConfSpaceBytes> cs{};
    zx::le::put_u16(cs, 0, a.vendor_id);
    zx::le::put_u16(cs, 2, a.pci_device_id);
    std::uint32_t link =
        (std::uint32_t{a.pcie_speed_code} << 16) | (std::uint32_t{a.pcie_width} << 20);
    zx::le::put_u32(cs, wire::kPcieLinkRegister, link);
    zx::le::put_u32(cs, wire::kTamrinLinkRegister, link);
    return cs;
}

} // namespace kxemu
