#include "emulator/flash_store.h"

#include "common/le.h"
#include "zota/os/wire/flash_wire.h"

#include <algorithm>

namespace kxemu {

namespace wire = zx::wire;
namespace le = zx::le;

namespace {
// Flash that was never written reads as erased.
constexpr std::uint8_t kErased = 0xFF;
// A whole image of the largest family holds about 11 MiB of components.
constexpr std::size_t kMaxAdapterBytes = 16u << 20;
} // namespace

std::uint8_t FlashStore::write(std::size_t adapter, std::span<std::uint8_t> payload) {
    if (payload.size() < wire::kFlashData) return kFlashBadParameter;
    const std::uint32_t op = le::u32(payload, wire::kFlashOperation);
    const std::uint32_t type = le::u32(payload, wire::kFlashType);
    const std::uint32_t length = le::u32(payload, wire::kFlashLength);
    if (length > wire::flash_chunk_max(type) || length > payload.size() - wire::kFlashData)
        return kFlashBadParameter;
    const bool phy = type == wire::kFlashTypePhy;
    const std::uint32_t save = phy ? wire::kFlashOpPhySave : wire::kFlashOpSave;
    const std::uint32_t burn = phy ? wire::kFlashOpPhyFlash : wire::kFlashOpFlash;
    if (op != save && op != burn) return kFlashBadParameter;
    // A type the firmware does not know has no place in its flash: keeping
    // one component per made-up type would grow the store without end.
    if (!wire::is_known_flash_type(type)) return kFlashBadParameter;
    Component& c = parts_[{adapter, type}];
    if (c.staged.size() + length > wire::kFlashComponentMax ||
        bytes(adapter) + length > kMaxAdapterBytes) {
        c.staged.clear();
        c.staged.shrink_to_fit();
        return kFlashBadParameter;
    }
    auto data = payload.subspan(wire::kFlashData, length);
    c.staged.insert(c.staged.end(), data.begin(), data.end());
    if (op == burn) {
        c.burnt = std::move(c.staged);
        c.staged = {};
    }
    return 0;
}

std::size_t FlashStore::bytes(std::size_t adapter) const {
    std::size_t total = 0;
    for (const auto& [key, c] : parts_)
        if (key.first == adapter) total += c.staged.size() + c.burnt.size();
    return total;
}

std::uint8_t FlashStore::query(std::size_t adapter, std::span<std::uint8_t> payload) const {
    if (payload.size() < wire::kCompAnswer ||
        le::u32(payload, wire::kCompOperation) != wire::kCompOpRead)
        return kFlashBadParameter;
    const std::uint32_t type = le::u32(payload, wire::kCompFlashType);
    const std::uint32_t length = le::u32(payload, wire::kCompLength);
    const std::uint32_t offset = le::u32(payload, wire::kCompOffset);
    if (length > payload.size() - wire::kCompAnswer) return kFlashBadParameter;
    auto out = payload.subspan(wire::kCompAnswer, length);
    std::fill(out.begin(), out.end(), kErased);
    auto it = parts_.find({adapter, type});
    if (it == parts_.end()) return 0;
    const std::vector<std::uint8_t>& b = it->second.burnt;
    for (std::uint32_t i = 0; i < length && std::size_t{offset} + i < b.size(); ++i)
        out[i] = b[offset + i];
    return 0;
}

} // namespace kxemu
