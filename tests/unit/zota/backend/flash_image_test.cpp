// Image checks on crafted images: what is accepted, what is refused and why
// nothing past the file's end is ever trusted.
#include "image_gen.h"
#include "zota/backend/maintenance/flash_image.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace wire = zota::wire;
namespace le = zota::le;
namespace flash = zota::flash;
using Image = std::vector<std::uint8_t>;

// family selects the check. 4 goes to process_obj_file; 2 and 3 must first pass kfp_type, then the
// family's own check.
struct Case {
    const char* name;
    std::function<Image()> make;
    std::uint32_t family; // 2, 3 or 4 (Tamrin)
    bool accepted;
};

// True when a layout or object comes back. why holds the checker's reason, or "image type" when
// kfp_type names a different family.
bool accepted(const Case& c, std::string* why) {
    Image f = c.make();
    if (c.family == 4) return flash::process_obj_file(f, why).has_value();
    std::uint32_t subtype = 0;
    // This is where an image of the wrong family is refused, before any layout check.
    if (flash::kfp_type(f, c.family, &subtype) != c.family) {
        *why = "image type";
        return false;
    }
    return (c.family == 2 ? flash::check_kx2_image(f, why) : flash::check_kx3_image(f, why))
        .has_value();
}

TEST(FlashImage, CraftedImagesAreJudgedAsTheControllerNeeds) {
    using image_gen::Kx3;
    using image_gen::Tamrin;
    const Case cases[] = {
        {"good KX2", [] { return image_gen::kx2(); }, 2, true},
        {"good KX3", [] { return Kx3{}.build(); }, 3, true},
        {"KX3 with several image headers",
         [] {
             // Duplicate and unordered image ids are accepted as long as id 1 is among them; {2,
             // 3} is refused.
             return Kx3{.image_ids = {7, 1, 3, 1}}.build();
         },
         3, true},
        {"good Tamrin", [] { return Tamrin{}.build(); }, 4, true},
        {"Tamrin in the other byte order", [] { return Tamrin{.swapped = true}.build(); }, 4, true},
        {"wrong signature",
         [] {
             Image f = Kx3{}.build();
             f[17] = 'X'; // the signature's last byte counts as much as its first
             return f;
         },
         3, false},
        {"KX2 image for a KX3 controller", [] { return image_gen::kx2(); }, 3, false},
        {"KX3 image for a KX2 controller", [] { return Kx3{}.build(); }, 2, false},
        {"truncated KX2",
         [] {
             Image f = image_gen::kx2();
             // Even a single missing trailing byte must be refused.
             f.resize(f.size() - 1);
             return f;
         },
         2, false},
        {"truncated KX3: last component cut",
         [] {
             Image f = Kx3{}.build();
             f.resize(f.size() - 100);
             return f;
         },
         3, false},
        {"header only",
         [] {
             Image f = Kx3{}.build();
             f.resize(wire::kKfpHeaderKx3);
             return f;
         },
         3, false},
        {"huge image-header count",
         [] {
             Image f = Kx3{}.build();
             // An all-ones header count must be refused rather than used to read headers past the
             // end of the file.
             le::put_u32(f, wire::kKfpImageCount, 0xFFFFFFFFu);
             return f;
         },
         3, false},
        {"no image of ID 1",
         [] {
             return Kx3{.image_ids = {2, 3}}.build();
         },
         3, false},
        {"no directory",
         [] {
             Image f = Kx3{}.build();
             // Zeroing the first byte of the data area leaves the image without a directory.
             f[image_gen::kx3_data_offset(f)] = 0;
             return f;
         },
         3, false},
        {"Tamrin with one magic", [] { return Tamrin{.one_magic = true}.build(); }, 4, false},
        {"Tamrin with a wrong size", [] { return Tamrin{.size_delta = 1}.build(); }, 4, false},
        {"Tamrin of another file type", [] { return Tamrin{.type = 0xF6}.build(); }, 4, false},
        {"Tamrin shorter than its header", [] { return Image(183, 0); }, 4, false},
    };
    // On a mismatch the case name and the checker's reason are both shown.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(accepted(c, &why), c.accepted) << c.name << ": " << why;
    }
}

TEST(FlashImage, AsicRevisionFlagAndDirectory) {
    std::uint32_t subtype = 0;
    // A high-ASIC image reports kKfpSubtypeHighAsic; a plain one overwrites subtype back to 0.
    EXPECT_EQ(flash::kfp_type(image_gen::Kx3{.high_asic = true}.build(), 3, &subtype), 3u);
    EXPECT_EQ(subtype, wire::kKfpSubtypeHighAsic);
    EXPECT_EQ(flash::kfp_type(image_gen::Kx3{}.build(), 3, &subtype), 3u);
    EXPECT_EQ(subtype, 0u);

    // The directory decides which components are written, in table order.
    Image f = image_gen::Kx3{.dir_types = {0xE0, 0xA0}}.build();
    std::string why;
    auto layout = flash::check_kx3_image(f, &why);
    ASSERT_TRUE(layout) << why;
    ASSERT_EQ(layout->components.size(), 2u);
    EXPECT_EQ(layout->components[0].flash_type, 0u);
    EXPECT_EQ(layout->components[1].flash_type, wire::kFlashTypeRedboot);
    // component() returns that component's slice of the image, which is compared here with the
    // generator's byte at offset 5.
    auto bytes = layout->component(f, layout->components[1]);
    EXPECT_EQ(bytes[5], image_gen::component_byte(wire::kFlashTypeRedboot, 5));
}

TEST(FlashImage, SwapReversesWholeWordsInsideTheBuffer) {
    std::vector<std::uint8_t> b = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    flash::swap32_buffer(b, 5); // rounded up to two words
    EXPECT_EQ(b, (std::vector<std::uint8_t>{4, 3, 2, 1, 8, 7, 6, 5, 9}));
    flash::swap32_buffer(b, 100); // never past the buffer, never a partial word
    // Swapping the same two words again restores the original order, and byte 9 stays untouched
    // both times.
    EXPECT_EQ(b, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
