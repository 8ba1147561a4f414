// The readers of the NIC side's firmware answers: the input's first byte
// picks the reader and the function asked for, the rest is the answer.
// Nothing may be read past the answer, whatever its counts and lengths say.
#include "zota/backend/nic/nic_records.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> answer(data + 1, size - 1);
    const std::uint32_t function = data[0] >> 2;
    std::uint8_t state = 0;
    switch (data[0] % 6) {
    case 0:
        (void)zota_event_log_count(answer, 1024);
        break;
    case 1:
        (void)zota_find_profile_descriptor(answer, function, state);
        break;
    case 2:
        (void)zota_find_kx3_record(answer, function);
        break;
    case 3:
        (void)zota_extfat_module_count(answer);
        break;
    case 4:
        (void)zota_extfat_module_names(answer);
        break;
    default: {
        const ZotaArmLog log = zota_extfat_log(answer);
        // Touch every byte taken, so a span past the answer shows.
        std::uint8_t sum = 0;
        for (std::uint8_t b : log.entries)
            sum = static_cast<std::uint8_t>(sum + b);
        (void)sum;
        break;
    }
    }
    return 0;
}
