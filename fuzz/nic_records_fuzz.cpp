// The readers of the NIC side's firmware answers: the input's first byte
// picks the reader and the function asked for, the rest is the answer.
// Nothing may be read past the answer, whatever its counts and lengths say.
#include "zota/backend/nic_records.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::span<const std::uint8_t> answer(data + 1, size - 1);
    const std::uint32_t function = data[0] >> 2;
    std::uint8_t state = 0;
    switch (data[0] % 3) {
    case 0:
        (void)zota_event_log_count(answer, 1024);
        break;
    case 1:
        (void)zota_find_profile_descriptor(answer, function, state);
        break;
    default:
        (void)zota_find_kx3_record(answer, function);
        break;
    }
    return 0;
}
