/*
 * Runs tables of cases through zota_validate and zota_validate_canonical, which must agree on the
 * status for every row. For status 0, the text written out is compared with the expected canonical
 * form. The rows show 6 for malformed input, 7 for an integer outside min..max and 8 for a string
 * whose length is outside min..max. Separate tests cover a null value and a heavily padded
 * integer.
 */
#include "zota/core/validate.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Case {
    std::int8_t type;
    const char* list;
    std::int32_t min, max;
    const char* value;
    std::uint32_t status;
    // Null wherever the status is nonzero, because the output is then never compared.
    const char* canonical; // text handlers receive when valid
};

class Validate : public ::testing::TestWithParam<Case> {};

TEST_P(Validate, StatusAndCanonicalText) {
    const Case& c = GetParam();
    EXPECT_EQ(zota_validate(c.value, c.list, c.type, c.min, c.max), c.status);
    // Prefilled so a row that fails leaves something to inspect; the output is checked only when
    // the status is 0.
    char out[kValueBytes] = "untouched";
    EXPECT_EQ(zota_validate_canonical(c.value, c.list, c.type, c.min, c.max, out), c.status);
    if (c.status == 0) {
        EXPECT_STREQ(out, c.canonical);
    }
}

// Hex and octal prefixes are accepted and written back in decimal, so "0x400" and "02000" both
// give "1024". Leading blanks and a sign pass, but a trailing blank gives 6.
const Case kIntegers[] = {
    {VAL_INTEGER, "", 1024, 65535, "1023", 7, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "0x400", 0, "1024"},
    {VAL_INTEGER, "", 1024, 65535, "02000", 0, "1024"},
    {VAL_INTEGER, "", 1024, 65535, " +1024", 0, "1024"},
    {VAL_INTEGER, "", 1024, 65535, "65535", 0, "65535"},
    {VAL_INTEGER, "", 1024, 65535, "65536", 7, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "70000", 7, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "12ab", 6, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "", 6, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "1024 ", 6, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "0x", 6, nullptr},
    {VAL_INTEGER, "", 1024, 65535, "   ", 6, nullptr},
    {VAL_INTEGER, "", -10, 10, "-0xA", 0, "-10"},
    // Kept as a signed 32-bit value: 2^32 + 1024 wraps to 1024, 2^31 to the
    // most negative value.
    {VAL_INTEGER, "", 1024, 65535, "4294968320", 0, "1024"},
    {VAL_INTEGER, "", 0, 0x7FFFFFFF, "2147483648", 7, nullptr},
    {VAL_INTEGER, "", INT32_MIN, 0, "2147483648", 0, "-2147483648"},
};
INSTANTIATE_TEST_SUITE_P(Integer, Validate, ::testing::ValuesIn(kIntegers));

// First parts of 0, 127 and 255, parts over 255, and anything other than four parts give 6.
// Leading zeros are stripped ("001.010" becomes "1.10"), while the two marked forms pass
// unchanged.
const Case kAddresses[] = {
    {VAL_IPADDR, "", 0, 0, "192.168.1.1", 0, "192.168.1.1"},
    {VAL_IPADDR, "", 0, 0, "10.0.0.254", 0, "10.0.0.254"},
    {VAL_IPADDR, "", 0, 0, "127.0.0.1", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "0.0.0.0", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "255.255.255.255", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "255.1.1.1", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "256.1.1.1", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "1.2.3", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "1.2.3.4.5", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "1.2.3.-1", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "192.168.001.010", 0, "192.168.1.10"},
    {VAL_IPADDR, "", 0, 0, "192.168.1.1x", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "1.+2. 3.4", 0, "1.+2. 3.4"}, // valid, but handed on as typed
    {VAL_IPADDR, "", 0, 0, "1..2.3", 0, "1..2.3"},       // an empty part reads as 0; as typed
    {VAL_IPADDR, "", 0, 0, "192.168.100.1000", 6, nullptr},
    {VAL_IPADDR, "", 0, 0, "", 6, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Address, Validate, ::testing::ValuesIn(kAddresses));

// A mask needs contiguous leading ones and cannot be all zeros. A text of 16 characters is refused
// even though its value would be valid.
const Case kMasks[] = {
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.0", 0, "255.255.255.0"},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.255", 0, "255.255.255.255"},
    {VAL_SUBNETMASK, "", 0, 0, "128.0.0.0", 0, "128.0.0.0"},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.254", 0, "255.255.255.254"},
    {VAL_SUBNETMASK, "", 0, 0, "255.0.255.0", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "0.0.0.0", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "0.255.255.255", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.256.0", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.0.0", 6, nullptr},
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.0000", 6, nullptr},      // 16 characters
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.", 0, "255.255.255."},   // a missing piece reads as 0
    {VAL_SUBNETMASK, "", 0, 0, "255.255.abc.0", 0, "255.255.abc.0"}, // atoi reads no digits as 0
    {VAL_SUBNETMASK, "", 0, 0, "255.255.255.000", 0, "255.255.255.0"},
};
INSTANTIATE_TEST_SUITE_P(Mask, Validate, ::testing::ValuesIn(kMasks));

// List matching ignores case and returns the list's spelling, so "crc32c" gives "CRC32C". With an
// empty list, only an empty value passes. Types 5 and -1 accept any text unchanged.
const Case kOthers[] = {
    {VAL_LIST, "Yes,No", 2, 3, "yes", 0, "Yes"},
    {VAL_LIST, "Yes,No", 2, 3, "NO", 0, "No"},
    {VAL_LIST, "Yes,No", 2, 3, "Y", 6, nullptr},
    {VAL_LIST, "Yes,No", 2, 3, "Yes,No", 6, nullptr},
    {VAL_LIST, "Yes,No", 2, 3, "", 6, nullptr},
    {VAL_LIST, "None,CRC32C", 4, 6, "crc32c", 0, "CRC32C"},
    {VAL_LIST, "", 0, 0, "", 0, ""},
    {VAL_LIST, "", 0, 0, "x", 6, nullptr},
    {VAL_STRING, "", 6, 223, "abcde", 8, nullptr},
    {VAL_STRING, "", 6, 223, "abcdef", 0, "abcdef"},
    {VAL_STRING, "", 0, 3, "abcd", 8, nullptr},
    {VAL_STRING, "", 0, 3, "", 0, ""},
    {5, "", 0, 0, "anything at all", 0, "anything at all"},
    {-1, "", 0, 0, "", 0, ""},
};
INSTANTIATE_TEST_SUITE_P(ListStringOther, Validate, ::testing::ValuesIn(kOthers));

TEST(ValidateNull, NullValueIsInvalidForEveryCheckedType) {
    for (std::int8_t type : {VAL_STRING, VAL_INTEGER, VAL_IPADDR, VAL_SUBNETMASK, VAL_LIST})
        EXPECT_EQ(zota_validate(nullptr, "a,b", type, 0, 10), 6u) << int(type);
}

// 250 blanks plus "42" make 252 characters, yet the canonical output is just "42".
TEST(ValidateNull, IntegerWithManyLeadingBlanksBecomesShortDecimal) {
    std::string padded(250, ' ');
    padded += "42";
    char out[kValueBytes];
    ASSERT_EQ(zota_validate_canonical(padded.c_str(), "", VAL_INTEGER, 0, 100, out), 0u);
    EXPECT_STREQ(out, "42");
}

} // namespace
