// The reader of the firmware's SendTargets reply: the input is the reply as
// far as the firmware said it reaches. Whatever its counts say, nothing may
// be read past it, and what is accepted must fit it.
#include "zota/backend/discovery/discovery_reply.h"
#include "zota/os/wire/discovery_wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto targets = zota::discovery::parse_sendtargets_reply(std::span(data, size));
    if (!targets) return 0;
    std::size_t bytes = zota::wire::kStEntries;
    for (const auto& t : *targets)
        bytes += zota::wire::sendtargets_entry_bytes(t.addresses.size());
    if (bytes > size) std::abort();
    return 0;
}
