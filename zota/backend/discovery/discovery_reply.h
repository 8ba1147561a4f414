// The firmware's answer to a SendTargets request: the targets a portal
// offers, each with its addresses and portal group tags.
//
// The answer is untrusted. It is read only within the bytes the firmware
// reported, and a reply whose target count or address counts do not fit
// those bytes is refused whole: nothing of a reply that lies is acted on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zota::discovery {

struct Address {
    std::string address; // "%d.%d.%d.%d"
    std::uint16_t port = 0;
    std::uint32_t group_tag = 0;
};

struct Target {
    std::string name; // at most 223 characters
    std::vector<Address> addresses;
};

// The targets of a reply of reply.size() valid bytes; nullopt when the reply
// is shorter than its count word, or when its count or an entry's address
// count runs past the reply.
std::optional<std::vector<Target>> parse_sendtargets_reply(std::span<const std::uint8_t> reply);

} // namespace zota::discovery
