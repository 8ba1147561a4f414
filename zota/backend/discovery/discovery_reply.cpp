/*
 * Turns the raw reply to a SendTargets request into targets and their addresses, checking each
 * count against the reply's bytes before reading anything it covers. The target count is first
 * capped by how many address-less entries the room after the count word could hold. Each entry's
 * address count is then checked against the bytes left after that entry's address array begins.
 * The offset moves on by the entry's size as derived from its address count, and any count that
 * does not fit turns the whole reply into nullopt.
 */
#include "zota/backend/discovery/discovery_reply.h"

#include "common/le.h"
#include "zota/backend/iscsi/iscsi_records.h"
#include "zota/os/wire/discovery_wire.h"

#include <algorithm>

namespace zota::discovery {
namespace {

namespace le = zota::le;
namespace w = zota::wire;

// One byte of the fixed name field is kept for its terminator, so a kept name is at most
// kIscsiNameBytes - 1 characters.
constexpr std::size_t kNameMaxChars = w::kIscsiNameBytes - 1;

} // namespace

std::optional<std::vector<Target>> parse_sendtargets_reply(std::span<const std::uint8_t> reply) {
    if (reply.size() < w::kStEntries) return std::nullopt;
    const std::uint32_t count = le::u32(reply, w::kStCount);
    // Every entry takes the room of at least one address, so a count that
    // cannot fit is refused before any entry is read.
    const std::size_t room = reply.size() - w::kStEntries;
    if (count > room / w::sendtargets_entry_bytes(0)) return std::nullopt;
    std::vector<Target> targets;
    targets.reserve(count);
    std::size_t off = w::kStEntries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t left = reply.size() - off;
        if (left < w::sendtargets_entry_bytes(0)) return std::nullopt;
        const std::uint32_t addresses = le::u32(reply, off + w::kStEntAddrCount);
        // The room is measured from where this entry's addresses start, so every address the inner
        // loop reads lies inside the reply.
        if (addresses > (left - w::kStEntAddrs) / w::kStAddrBytes) return std::nullopt;
        Target t;
        std::string_view name = le::text(reply, off + w::kStEntName, w::kIscsiNameBytes);
        t.name = std::string(name.substr(0, std::min(name.size(), kNameMaxChars)));
        for (std::uint32_t a = 0; a < addresses; ++a) {
            const std::size_t e = off + w::sendtargets_address(a);
            t.addresses.push_back({zota::iscsi::ipv4_text(reply, e + w::kStAddrIpv4),
                                   le::u16(reply, e + w::kStAddrPort),
                                   le::u32(reply, e + w::kStAddrTag)});
        }
        targets.push_back(std::move(t));
        off += w::sendtargets_entry_bytes(addresses);
    }
    return targets;
}

} // namespace zota::discovery
