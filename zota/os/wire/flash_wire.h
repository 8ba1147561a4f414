// Wire format of the flash commands (subsystem 1): the upgrade request that
// the firmware update hands to the flash writer, the flash command payload
// that carries one chunk of a component, and the component query.
//
// Shared by the library and the adapter emulator; header-only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zota::wire {

// ---- Upgrade request (in memory, built by the firmware update) ----
inline constexpr std::size_t kUpgMarker = 0;    // u32, must be 1 for anything to be sent
inline constexpr std::size_t kUpgFlashType = 4; // u32
inline constexpr std::size_t kUpgLength = 8;    // u32 bytes of component data
inline constexpr std::size_t kUpgZero = 12;     // u32
inline constexpr std::size_t kUpgData = 16;     // component data from here
inline constexpr std::uint32_t kUpgMarkerValid = 1;

// ---- Flash command payload (opcode 7): one chunk of one component ----
inline constexpr std::size_t kFlashOperation = 0; // u32
inline constexpr std::size_t kFlashType = 4;      // u32
inline constexpr std::size_t kFlashLength = 8;    // u32 bytes of this chunk
inline constexpr std::size_t kFlashZero = 12;     // u32
inline constexpr std::size_t kFlashData = 16;     // the chunk
// The writer copies this much of the upgrade request into the payload before
// the first chunk: the request fields and the data's first word.
inline constexpr std::size_t kFlashRequestCopy = 20;
inline constexpr std::uint32_t kFlashChunkMax = 32768;
// The firmware takes flash type 6 in small pieces only.
inline constexpr std::uint32_t kFlashTypeSmallChunks = 6;
inline constexpr std::uint32_t kFlashSmallChunkMax = 512;
// PHY firmware has its own pair of operations.
inline constexpr std::uint32_t kFlashTypePhy = 192;
inline constexpr std::uint32_t kFlashOpFlash = 1; // the chunk that ends the data
inline constexpr std::uint32_t kFlashOpSave = 2;  // every chunk before it
inline constexpr std::uint32_t kFlashOpPhyFlash = 9;
inline constexpr std::uint32_t kFlashOpPhySave = 10;

// The flash types of the components the firmware images carry (both image
// formats' component tables, and the small-chunk type); the firmware refuses
// any other.
inline constexpr std::uint32_t kFlashTypes[] = {0, 1, 2, 3, 6, 8, 9, 10, 11, 13, kFlashTypePhy};
// The largest component of any image.
inline constexpr std::uint32_t kFlashComponentMax = 0x200000;

constexpr bool is_known_flash_type(std::uint32_t flash_type) {
    for (std::uint32_t t : kFlashTypes)
        if (t == flash_type) return true;
    return false;
}

constexpr std::uint32_t flash_chunk_max(std::uint32_t flash_type) {
    return flash_type == kFlashTypeSmallChunks ? kFlashSmallChunkMax : kFlashChunkMax;
}
constexpr std::uint32_t flash_operation(std::uint32_t flash_type, bool last) {
    if (flash_type == kFlashTypePhy) return last ? kFlashOpPhyFlash : kFlashOpPhySave;
    return last ? kFlashOpFlash : kFlashOpSave;
}

// ---- Flash component query (opcode 6, 24 bytes) ----
inline constexpr std::size_t kCompOperation = 0; // u32, 4 = read
inline constexpr std::size_t kCompFlashType = 4; // u32
inline constexpr std::size_t kCompLength = 8;    // u32 bytes asked for
inline constexpr std::size_t kCompOffset = 12;   // u32 offset within the component
inline constexpr std::size_t kCompAnswer = 16;   // the bytes read
inline constexpr std::uint32_t kCompOpRead = 4;

} // namespace zota::wire
