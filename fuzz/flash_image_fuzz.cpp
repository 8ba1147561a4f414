// The firmware image checks over any bytes: KX2 and KX3 KFP files and Tamrin
// object files. Whatever an accepted image's layout names must lie inside
// the image, and a second check of the same bytes must agree.
#include "zota/backend/maintenance/flash_image.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> image(data, size);
    std::string why;
    std::uint32_t subtype = 0;
    for (std::uint32_t family : {2u, 3u})
        (void)zota::flash::kfp_type(image, family, &subtype);
    for (auto check : {zota::flash::check_kx2_image, zota::flash::check_kx3_image}) {
        auto layout = check(image, &why);
        if (!layout) continue;
        if (layout->directory > size || layout->dir_bytes > size - layout->directory) std::abort();
        for (const auto& c : layout->components) {
            if (layout->data + c.offset > size || c.size > size - layout->data - c.offset)
                std::abort();
            (void)layout->component(image, c);
        }
        (void)zota::flash::is_comp_in_kfp(layout->directory_bytes(image), 0xA0);
        if (!check(image, &why)) std::abort();
    }
    if (auto header = zota::flash::process_obj_file(image, &why);
        header && header->file_size != size)
        std::abort();
    return 0;
}
