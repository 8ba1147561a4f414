/*
 * Checks the zota::le helpers: integers stored low byte first at arbitrary byte offsets, and text
 * fields bounded to a width and zero-filled.
 */
#include "common/le.h"

#include <array>
#include <gtest/gtest.h>

TEST(LittleEndian, GoldenBytesAtOffsets) {
    std::array<std::uint8_t, 16> b{};
    zota::le::put_u16(b, 1, 0x1234);
    zota::le::put_u32(b, 3, 0xA1B2C3D4);
    zota::le::put_u64(b, 7, 0x0102030405060708ull);
    // 0x1234 at offset 1 lands as 34 12. The u32 fills bytes 3 to 6 and the u64 bytes 7 to 14,
    // leaving bytes 0 and 15 zero.
    const std::array<std::uint8_t, 16> want{0,    0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x08,
                                            0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0};
    EXPECT_EQ(b, want);
    EXPECT_EQ(zota::le::u16(b, 1), 0x1234);
    EXPECT_EQ(zota::le::u32(b, 3), 0xA1B2C3D4u);
    EXPECT_EQ(zota::le::u64(b, 7), 0x0102030405060708ull);
}

TEST(LittleEndian, TextFieldsAreBoundedAndZeroFilled) {
    std::array<std::uint8_t, 8> b;
    b.fill(0xEE);
    zota::le::put_text(b, 2, 4, "abcdef");
    EXPECT_EQ(zota::le::text(b, 2, 4), "abcd"); // no terminator inside the width
    // The shorter text zero-fills the rest of its four bytes (b[3]) but touches nothing past the
    // field, so b[6] keeps 0xEE.
    zota::le::put_text(b, 2, 4, "x");
    EXPECT_EQ(zota::le::text(b, 2, 4), "x");
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(b[6], 0xEE);
}
