/*
 * Records and reads which functions each adapter has, as bits of protocol_mask: bit 0 iSCSI, bit 1
 * NIC, bit 2 FCoE. Reading tests the bits in that order, so iSCSI wins over NIC and NIC over FCoE.
 */
#include "zota/os/glob.h"

zota_glob_t zota_glob;
std::array<zota_timer_t, kZotaMaxAdapters> zota_glob_timer{};
int vm_flag = 0;

void set_protocol(std::uint32_t adapter, std::uint32_t protocol) {
    if (adapter >= kZotaMaxAdapters || protocol < 1 || protocol > 3) return;
    // Protocol 2 (NIC) sets 1 << 1 = 0x2; an adapter index or protocol out of range is dropped
    // without a mark.
    zota_glob.protocol_mask[adapter] |= static_cast<std::uint8_t>(1u << (protocol - 1));
}

std::uint32_t get_the_protocol(std::uint32_t adapter) {
    if (adapter >= kZotaMaxAdapters) return zota::wire::kProtocolNone;
    std::uint8_t m = zota_glob.protocol_mask[adapter];
    if (m & 0x1) return zota::wire::kProtocolIscsi;
    if (m & 0x2) return zota::wire::kProtocolNic;
    if (m & 0x4) return zota::wire::kProtocolFcoe;
    return zota::wire::kProtocolNone;
}
