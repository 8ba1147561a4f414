/*
 * Emulates each adapter's flash in memory, keyed by adapter and flash type for components and by
 * adapter and name for write-object streams. write appends chunks to a component's staged bytes
 * and, on the burn opcode, makes them the burnt copy that query reads back. write_object assembles
 * an object from chunks that must arrive in offset order, and object shows it only once the
 * end-of-file chunk is taken whole. starts_component reports whether a component has nothing
 * staged.
 */
#include "emulator/flash_store.h"

#include "common/le.h"
#include "zota/os/wire/flash_wire.h"
#include "zota/os/wire/image_wire.h"

#include <algorithm>

namespace kxemu {

namespace wire = zota::wire;
namespace le = zota::le;

namespace {
// Flash that was never written reads as erased.
constexpr std::uint8_t kErased = 0xFF;
// A whole image of the largest family holds about 11 MiB of components.
constexpr std::size_t kMaxAdapterBytes = 16u << 20;
// The largest firmware object the emulator keeps.
constexpr std::size_t kMaxObjectBytes = 64u << 20;
} // namespace

bool FlashStore::starts_component(std::size_t adapter,
                                  std::span<const std::uint8_t> payload) const {
    if (payload.size() < wire::kFlashData) return false;
    auto it = parts_.find({adapter, le::u32(payload, wire::kFlashType)});
    // No entry yet, or an entry whose earlier chunks were burnt or dropped, means the next chunk
    // begins a new component.
    return it == parts_.end() || it->second.staged.empty();
}

std::uint8_t FlashStore::write_object(std::size_t adapter, std::span<std::uint8_t> payload,
                                      std::uint32_t most, std::uint32_t* taken, bool* complete) {
    *taken = 0;
    *complete = false;
    if (payload.size() < wire::kWriteObjData) return kFlashBadParameter;
    const std::uint32_t word = le::u32(payload, wire::kWriteObjLength);
    // One word carries both the chunk length and, above it, the end-of-file flag.
    const std::uint32_t length = word & wire::kObjLengthMask;
    const bool eof = (word & wire::kObjEofBit) != 0;
    const std::uint32_t offset = le::u32(payload, wire::kWriteObjOffset);
    const std::string name(le::text(payload, wire::kWriteObjName, wire::kObjNameBytes));
    // The declared length must fit both the chunk limit and the bytes actually present after the
    // header.
    if (name != wire::kObjFirmware || length > wire::kObjChunkMax ||
        length > payload.size() - wire::kWriteObjData)
        return kFlashBadParameter;
    Object& o = objects_[{adapter, name}];
    // A chunk at offset 0 restarts the stream and drops any partial earlier attempt.
    if (offset == 0) o.staged.clear();
    // Chunks must follow on exactly: with 400 bytes staged only offset 400 is accepted. A gap, an
    // overlap or growth past kMaxObjectBytes discards the partial object, so the host must start
    // again at 0.
    if (offset != o.staged.size() || o.staged.size() + length > kMaxObjectBytes) {
        o.staged.clear();
        return kFlashBadParameter;
    }
    // With most 400 and a 1000-byte chunk, 400 bytes are staged and reported in taken, and the
    // rest must come again at offset 400.
    const std::uint32_t take = most != 0 && most < length ? most : length;
    auto data = payload.subspan(wire::kWriteObjData, take);
    o.staged.insert(o.staged.end(), data.begin(), data.end());
    *taken = take;
    // A partly taken final chunk does not complete the object; completion replaces the previous
    // complete copy.
    if (eof && take == length) {
        o.complete = std::move(o.staged);
        o.staged = {};
        *complete = true;
    }
    return 0;
}

const std::vector<std::uint8_t>* FlashStore::object(std::size_t adapter,
                                                    const std::string& name) const {
    auto it = objects_.find({adapter, name});
    return it == objects_.end() ? nullptr : &it->second.complete;
}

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
    // On overflow, staged chunks are dropped and their memory freed while the burnt copy stays, so
    // the component must start over.
    if (c.staged.size() + length > wire::kFlashComponentMax ||
        bytes(adapter) + length > kMaxAdapterBytes) {
        c.staged.clear();
        c.staged.shrink_to_fit();
        return kFlashBadParameter;
    }
    auto data = payload.subspan(wire::kFlashData, length);
    c.staged.insert(c.staged.end(), data.begin(), data.end());
    // The burn chunk is appended first, then the whole staged run replaces burnt.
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
    // Filling with erased bytes first makes anything past the burnt copy, or a type never burnt,
    // read as 0xFF.
    std::fill(out.begin(), out.end(), kErased);
    auto it = parts_.find({adapter, type});
    if (it == parts_.end()) return 0;
    const std::vector<std::uint8_t>& b = it->second.burnt;
    // Staged chunks are never read here. With 10 bytes burnt, offset 8 and length 4, out gets
    // bytes 8 and 9 and keeps two erased bytes; the bound is compared in size_t so the offset
    // cannot wrap.
    for (std::uint32_t i = 0; i < length && std::size_t{offset} + i < b.size(); ++i)
        out[i] = b[offset + i];
    return 0;
}

} // namespace kxemu
