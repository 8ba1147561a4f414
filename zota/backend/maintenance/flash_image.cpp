/*
 * Checks firmware image bytes before they are flashed. A KFP image must pass a signature and
 * generation test. Then check_kx2_image or check_kx3_image finds the data region and the flash
 * directory with find_flash_dir, and lists the components to write through place_components; for
 * KX3, place_components keeps only the components that is_comp_in_kfp finds in the directory.
 * Tamrin object files are checked separately by process_obj_file, which may reverse the byte order
 * of a header copy with swap32_buffer before reading it.
 */
#include "zota/backend/maintenance/flash_image.h"

#include "common/le.h"
#include "zota/core/fail.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zota::flash {

namespace wire = zota::wire;
namespace le = zota::le;

namespace {

// The generation byte is read only after the image is known to hold the whole header.
bool generation_is(Bytes image, std::size_t header, std::uint8_t generation) {
    return image.size() >= header && image[wire::kKfpGeneration] == generation;
}

// Whether [offset, offset + size) lies inside the image; no overflow.
bool inside(Bytes image, std::size_t offset, std::size_t size) {
    // Written as a subtraction so that offset plus size never overflows. For a 100-byte image,
    // offset 90 with size 20 fails because 20 exceeds 10, while offset 100 with size 0 passes as
    // an empty range at the end.
    return offset <= image.size() && size <= image.size() - offset;
}

// Fills the layout's directory and the components to write, each of which
// must lie inside the image.
bool place_components(Bytes image, KfpLayout& layout, std::span<const wire::ImageComponent> table,
                      bool by_directory, std::string* why) {
    const Bytes dir = layout.directory_bytes(image);
    for (const wire::ImageComponent& c : table) {
        // With by_directory set, a table component absent from the directory is skipped rather
        // than treated as an error; kept components stay in table order.
        if (by_directory && !is_comp_in_kfp(dir, c.dir_type)) continue;
        if (!inside(image, layout.data, 0) || !inside(image, layout.data + c.offset, c.size)) {
            if (why)
                *why = "component of flash type " + std::to_string(c.flash_type) +
                       " lies past the end of the file";
            return false;
        }
        layout.components.push_back(c);
    }
    return true;
}

std::string text_field(Bytes b, std::size_t off, std::size_t width) {
    return std::string(le::text(b, off, width));
}

} // namespace

bool has_kfp_signature(Bytes image) {
    const auto& sig = wire::kKfpSignatureText;
    return image.size() >= wire::kKfpSignature + sig.size() &&
           std::memcmp(image.data() + wire::kKfpSignature, sig.data(), sig.size()) == 0;
}

std::uint32_t kfp_type(Bytes image, std::uint32_t family, std::uint32_t* subtype) {
    // Subtype is reset first, so every return leaves it defined.
    if (subtype) *subtype = 0;
    // A KX2 controller only ever matches a KX2 image; every other family is tested as KX3.
    if (family == kImageKx2) {
        return image.size() >= wire::kKfpHeaderKx2 && has_kfp_signature(image) &&
                       generation_is(image, wire::kKfpHeaderKx2, wire::kKfpGenerationKx2)
                   ? kImageKx2
                   : kImageUnknown;
    }
    if (image.size() < wire::kKfpHeaderKx3 || !has_kfp_signature(image)) return kImageUnknown;
    if (!generation_is(image, wire::kKfpHeaderKx3, wire::kKfpGenerationKx3)) return kImageUnknown;
    // The flag byte is the first byte after the header; an image that ends
    // with its header has no flag.
    if (subtype && image.size() > wire::kKfpAsicRevFlag &&
        image[wire::kKfpAsicRevFlag] == wire::kKfpAsicRevHigh)
        *subtype = wire::kKfpSubtypeHighAsic;
    return kImageKx3;
}

std::optional<std::size_t> find_flash_dir(Bytes image, std::size_t start, std::size_t dir_bytes) {
    // The cookie is compared at each candidate, so the directory must be at least as long as the
    // cookie for that compare to stay inside the checked range.
    if (dir_bytes < wire::kFlashDirCookieBytes) return std::nullopt;
    // The candidates are start, start plus kFlashDirStep, and so on; the search ends at the first
    // place where a whole directory no longer fits.
    for (std::size_t at = start; inside(image, at, dir_bytes); at += wire::kFlashDirStep)
        if (std::equal(wire::kFlashDirCookie.begin(), wire::kFlashDirCookie.end(),
                       image.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    return std::nullopt;
}

bool is_comp_in_kfp(Bytes directory, std::uint32_t dir_type) {
    for (std::size_t i = 0; i < wire::kFlashDirEntryCount; ++i) {
        std::size_t at = wire::kFlashDirEntries + i * wire::kFlashDirEntryBytes;
        // Scanning stops early when an entry's offset runs past the directory span.
        if (!inside(directory, at, sizeof(std::uint32_t))) break;
        if (le::u32(directory, at + wire::kFlashDirEntryType) == dir_type) return true;
    }
    return false;
}

std::optional<KfpLayout> check_kx2_image(Bytes image, std::string* why) {
    if (image.size() < wire::kKfpHeaderKx2) return fail_into(why, "file shorter than the header");
    if (!has_kfp_signature(image)) return fail_into(why, "No signature found");
    if (!generation_is(image, wire::kKfpHeaderKx2, wire::kKfpGenerationKx2))
        return fail_into(why, "not a KX2 image");
    KfpLayout layout;
    // KX2 data starts right after the fixed header, and every KX2 table component is kept,
    // whatever the directory says.
    layout.data = wire::kKfpHeaderKx2;
    layout.dir_bytes = wire::kFlashDirKx2Bytes;
    auto dir = find_flash_dir(image, layout.data, layout.dir_bytes);
    if (!dir) return fail_into(why, "no flash directory");
    layout.directory = *dir;
    if (!place_components(image, layout, wire::kKx2Components, false, why)) return std::nullopt;
    return layout;
}

std::optional<KfpLayout> check_kx3_image(Bytes image, std::string* why) {
    if (image.size() < wire::kKfpHeaderKx3) return fail_into(why, "file shorter than the header");
    if (!has_kfp_signature(image)) return fail_into(why, "No signature found");
    if (!generation_is(image, wire::kKfpHeaderKx3, wire::kKfpGenerationKx3))
        return fail_into(why, "not a KX3 image");
    // The count is the file's word: bound it by what the file can hold
    // before any arithmetic on it.
    const std::uint64_t count = le::u32(image, wire::kKfpImageCount);
    // Both sides are 64-bit, so a count taken from the file cannot overflow. If the file has room
    // for 3 image headers after its header but claims 4, it is refused before any offset is
    // computed.
    const std::uint64_t room = (image.size() - wire::kKfpHeaderKx3) / wire::kKx3ImageHeaderBytes;
    if (count > room) return fail_into(why, "image header count larger than the file");
    KfpLayout layout;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t at =
            wire::kKfpHeaderKx3 + static_cast<std::size_t>(i) * wire::kKx3ImageHeaderBytes;
        // Only headers that carry the flashed image ID are counted, and at least one is required.
        if (le::u32(image, at + wire::kKx3ImageId) == wire::kKx3FlashedImageId)
            ++layout.flashed_images;
    }
    if (layout.flashed_images == 0) return fail_into(why, "no image of ID 1");
    // KX3 data starts after all the image headers, whatever IDs they carry.
    layout.data =
        wire::kKfpHeaderKx3 + static_cast<std::size_t>(count) * wire::kKx3ImageHeaderBytes;
    layout.dir_bytes = wire::kFlashDirKx3Bytes;
    auto dir = find_flash_dir(image, layout.data, layout.dir_bytes);
    if (!dir) return fail_into(why, "Invalid Cookie. KFP corrupted.");
    layout.directory = *dir;
    if (!place_components(image, layout, wire::kKx3Components, true, why)) return std::nullopt;
    if (layout.components.empty()) return fail_into(why, "the directory names no component");
    return layout;
}

void swap32_buffer(std::span<std::uint8_t> buffer, std::size_t length) {
    // Length is clamped to the buffer and rounded up to whole words. A length of 6 gives 2 words,
    // bytes 0 to 3 and 4 to 7, each reversed so that 01 02 03 04 becomes 04 03 02 01; a trailing
    // partial word is left as it is.
    std::size_t words = (std::min(length, buffer.size()) + 3) / 4;
    for (std::size_t w = 0; w < words && 4 * w + 4 <= buffer.size(); ++w)
        std::reverse(buffer.begin() + static_cast<std::ptrdiff_t>(4 * w),
                     buffer.begin() + static_cast<std::ptrdiff_t>(4 * w + 4));
}

std::optional<ObjHeader> process_obj_file(Bytes file, std::string* why) {
    if (file.size() < wire::kObjHeaderBytes) return fail_into(why, "Invalid size");
    std::array<std::uint8_t, wire::kObjHeaderBytes> h{};
    // Only a copy of the header is checked and possibly swapped; the file's own bytes are left
    // unchanged.
    std::copy_n(file.begin(), h.size(), h.begin());
    // Both magic values must hold: one alone is too weak a sign that the
    // file is a firmware object and not something else of the same size.
    auto magic_ok = [&h] {
        return le::u16(h, wire::kObjMagicLow) == wire::kObjMagicLowValue &&
               le::u16(h, wire::kObjMagicHigh) == wire::kObjMagicHighValue;
    };
    ObjHeader out;
    if (!magic_ok()) {
        // If the magic values fail, the first kObjSwappedWords words of the copy are reversed and
        // tested again; the later fields are then read from the swapped copy.
        swap32_buffer(h, wire::kObjSwappedWords * 4);
        if (!magic_ok()) return fail_into(why, "Invalid Magic Number");
        out.swapped = true;
    }
    out.file_size = le::u32(h, wire::kObjFileSize);
    // The recorded size must equal the whole file length exactly.
    if (out.file_size != file.size()) return fail_into(why, "Invalid FileSize");
    if (h[wire::kObjFileType] != wire::kObjFileTypeFirmware)
        return fail_into(why, "Invalid FileType");
    out.revision_name = text_field(h, wire::kObjRevName, wire::kObjRevNameBytes);
    out.date = text_field(h, wire::kObjDate, wire::kObjDateBytes);
    out.revision = text_field(h, wire::kObjRevision, wire::kObjRevisionBytes);
    return out;
}

} // namespace zota::flash
