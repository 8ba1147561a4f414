// Firmware image files held in memory: the checks that decide whether an
// image suits a controller and where its components lie. Pure functions over
// the image's bytes, so that what is checked is exactly what is flashed: the
// file is read once, and nothing here touches the file system or the adapter.
#pragma once

#include "zota/os/wire/image_wire.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zota::flash {

using Bytes = std::span<const std::uint8_t>;

// The largest image file taken into memory.
inline constexpr std::size_t kImageMaxBytes = 64u << 20;

// Image types, as the controller families name them.
inline constexpr std::uint32_t kImageKx2 = 2;
inline constexpr std::uint32_t kImageKx3 = 3;
inline constexpr std::uint32_t kImageUnknown = 6;

// The image's generation for a controller of `family`: kImageKx2 for a KX2
// controller and a KX2 image, kImageKx3 (subtype set to 10 when the image is
// built for high ASIC revisions, else 0) for any other family and a KX3
// image, else kImageUnknown.
std::uint32_t kfp_type(Bytes image, std::uint32_t family, std::uint32_t* subtype);

// Whether the header carries the 18-byte signature.
bool has_kfp_signature(Bytes image);

// The offset of the flash directory (dir_bytes long) at the first 32-byte
// step from `start` whose 32 bytes are the cookie and behind which the whole
// directory lies inside the image; nullopt if none.
std::optional<std::size_t> find_flash_dir(Bytes image, std::size_t start, std::size_t dir_bytes);
// Whether one of the directory's 32 entries has that directory type.
bool is_comp_in_kfp(Bytes directory, std::uint32_t dir_type);

// What a KFP image holds, once checked.
struct KfpLayout {
    std::size_t data = 0;      // file offset of the data region
    std::size_t directory = 0; // file offset of the flash directory
    std::size_t dir_bytes = 0;
    std::uint32_t flashed_images = 0; // KX3: image headers of ID 1
    // The components to write, in order, each inside the file; KX3 lists
    // those its directory names.
    std::vector<wire::ImageComponent> components;

    Bytes directory_bytes(Bytes image) const { return image.subspan(directory, dir_bytes); }
    Bytes component(Bytes image, const wire::ImageComponent& c) const {
        return image.subspan(data + c.offset, c.size);
    }
};

// Checks a whole KX2 or KX3 image: signature, generation, for KX3 the image
// header count (bounded by the file) and at least one image of ID 1, the
// flash directory, and that every component to write lies inside the file.
// On failure returns nullopt and says why in `why`.
std::optional<KfpLayout> check_kx2_image(Bytes image, std::string* why);
std::optional<KfpLayout> check_kx3_image(Bytes image, std::string* why);

// What the Tamrin object header says.
struct ObjHeader {
    std::uint32_t file_size = 0;
    bool swapped = false; // stored in the other byte order
    std::string revision_name, date, revision;
};
// Checks a Tamrin object file: at least the header, both magic values (in
// either byte order), the recorded size equal to the file's, the file type.
std::optional<ObjHeader> process_obj_file(Bytes file, std::string* why);

// Reverses the byte order of each 32-bit word of the first `length` bytes
// (rounded up to whole words, never past the buffer).
void swap32_buffer(std::span<std::uint8_t> buffer, std::size_t length);

} // namespace zota::flash
