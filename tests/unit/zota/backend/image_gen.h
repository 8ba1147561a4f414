// A small generator of firmware images for the tests: KX2 and KX3 KFP files
// and Tamrin object files, laid out as the controllers expect, with
// component data that differs per flash type and position so that a
// misplaced byte shows.
#pragma once

#include "common/le.h"
#include "zota/os/wire/image_wire.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace image_gen {

namespace wire = zota::wire;
namespace le = zota::le;

// Builds firmware images as byte vectors for the tests: KX2 and KX3 KFP files and Tamrin object
// files. component_byte gives each byte a value from the flash type, its index and a salt, and
// fill writes those values over one component's range. Kx3::build sizes the file to cover its
// directory and each listed component, then writes the header, image ids and directory before
// filling those components. kx2 fills every KX2 component and places an empty directory. Tamrin
// writes its header fields, then a patterned body, and can byte-swap the leading words.
inline std::uint8_t component_byte(std::uint32_t flash_type, std::size_t i, std::uint8_t salt = 0) {
    // i*7 repeats every 256 bytes, and i>>9 adds one per 512, so bytes 512 apart differ: with no
    // salt, i=0 gives flash_type*31 and i=512 gives one more.
    return static_cast<std::uint8_t>(flash_type * 31 + i * 7 + (i >> 9) + salt);
}

// The vector must already be long enough to hold the signature and the generation byte.
inline void put_header(std::vector<std::uint8_t>& f, std::uint8_t generation) {
    std::copy(wire::kKfpSignatureText.begin(), wire::kKfpSignatureText.end(), f.begin());
    f[wire::kKfpGeneration] = generation;
}

// Each type is a little-endian u32 in consecutive entry slots; an empty list writes the cookie
// alone.
inline void put_directory(std::vector<std::uint8_t>& f, std::size_t at,
                          std::initializer_list<std::uint32_t> types) {
    std::copy(wire::kFlashDirCookie.begin(), wire::kFlashDirCookie.end(),
              f.begin() + static_cast<std::ptrdiff_t>(at));
    std::size_t i = 0;
    for (std::uint32_t t : types)
        le::put_u32(f, at + wire::kFlashDirEntries + wire::kFlashDirEntryBytes * i++, t);
}

// Offsets are relative to data, not the file start, and the pattern index restarts at 0 for each
// component.
inline void fill(std::vector<std::uint8_t>& f, std::size_t data, const wire::ImageComponent& c,
                 std::uint8_t salt) {
    for (std::size_t i = 0; i < c.size; ++i)
        f[data + c.offset + i] = component_byte(c.flash_type, i, salt);
}

struct Kx3 {
    std::vector<std::uint32_t> image_ids = {1};
    // Directory types present; by default two components that need no
    // adapter check (no NC-SI, no PHY firmware) and lie early in the file.
    std::vector<std::uint32_t> dir_types = {0xE0, 0xA0};
    bool high_asic = false;
    std::uint8_t salt = 0;

    std::vector<std::uint8_t> build() const {
        // One image header per id precedes the data, so kx3_data_offset can recompute this from
        // the written image count.
        const std::size_t data =
            wire::kKfpHeaderKx3 + image_ids.size() * wire::kKx3ImageHeaderBytes;
        // A component whose dir_type is not listed neither grows the file nor gets filled, so any
        // of its bytes inside the file stay zero.
        std::size_t end = data + wire::kFlashDirKx3Bytes;
        for (const auto& c : wire::kKx3Components)
            if (std::find(dir_types.begin(), dir_types.end(), c.dir_type) != dir_types.end())
                end = std::max<std::size_t>(end, data + c.offset + c.size);
        std::vector<std::uint8_t> f(end, 0);
        put_header(f, wire::kKfpGenerationKx3);
        le::put_u32(f, wire::kKfpImageCount, static_cast<std::uint32_t>(image_ids.size()));
        if (high_asic) f[wire::kKfpAsicRevFlag] = wire::kKfpAsicRevHigh;
        for (std::size_t i = 0; i < image_ids.size(); ++i)
            le::put_u32(f, wire::kKfpHeaderKx3 + i * wire::kKx3ImageHeaderBytes, image_ids[i]);
        std::copy(wire::kFlashDirCookie.begin(), wire::kFlashDirCookie.end(),
                  f.begin() + static_cast<std::ptrdiff_t>(data));
        for (std::size_t i = 0; i < dir_types.size(); ++i)
            le::put_u32(f, data + wire::kFlashDirEntries + wire::kFlashDirEntryBytes * i,
                        dir_types[i]);
        for (const auto& c : wire::kKx3Components)
            if (std::find(dir_types.begin(), dir_types.end(), c.dir_type) != dir_types.end())
                fill(f, data, c, salt);
        return f;
    }
};

inline std::size_t kx3_data_offset(const std::vector<std::uint8_t>& f) {
    return wire::kKfpHeaderKx3 + le::u32(f, wire::kKfpImageCount) * wire::kKx3ImageHeaderBytes;
}

inline std::vector<std::uint8_t> kx2(std::uint8_t salt = 0) {
    const std::size_t data = wire::kKfpHeaderKx2;
    std::size_t end = 0;
    for (const auto& c : wire::kKx2Components)
        end = std::max<std::size_t>(end, data + c.offset + c.size);
    std::vector<std::uint8_t> f(end, 0);
    put_header(f, wire::kKfpGenerationKx2);
    for (const auto& c : wire::kKx2Components)
        fill(f, data, c, salt);
    // Between the redboot component and the next: the directory's place.
    put_directory(f, data + 0x40000, {});
    return f;
}

struct Tamrin {
    std::size_t body = 100000;
    bool swapped = false;
    bool one_magic = false;
    std::uint8_t type = wire::kObjFileTypeFirmware;
    std::int64_t size_delta = 0; // recorded size minus the real one

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> f(wire::kObjHeaderBytes + body, 0);
        // The recorded size is the real size plus size_delta: a body of 100000 with a delta of -1
        // records the header size plus 99999.
        le::put_u32(f, wire::kObjFileSize, static_cast<std::uint32_t>(f.size() + size_delta));
        le::put_u16(f, wire::kObjMagicLow, wire::kObjMagicLowValue);
        // one_magic leaves the low magic right but replaces the high one.
        le::put_u16(f, wire::kObjMagicHigh, one_magic ? 0x1234 : wire::kObjMagicHighValue);
        f[wire::kObjFileType] = type;
        le::put_text(f, wire::kObjRevName, wire::kObjRevNameBytes, "TAMRIN-FW");
        le::put_text(f, wire::kObjDate, wire::kObjDateBytes, "2026-12-01");
        le::put_text(f, wire::kObjRevision, wire::kObjRevisionBytes, "10.2.371.0");
        // The pattern uses flash type 0 and the file index, not the index within the body.
        for (std::size_t i = wire::kObjHeaderBytes; i < f.size(); ++i)
            f[i] = component_byte(0, i);
        // This runs after the header fields are written, so the swap also reorders bytes in the
        // header fields that fall in the swapped words.
        if (swapped)
            for (std::size_t w = 0; w < wire::kObjSwappedWords; ++w)
                std::reverse(f.begin() + static_cast<std::ptrdiff_t>(4 * w),
                             f.begin() + static_cast<std::ptrdiff_t>(4 * w + 4));
        return f;
    }
};

} // namespace image_gen
