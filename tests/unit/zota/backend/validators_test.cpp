// The address and name checks, judged on the whole text.
#include "zota/backend/shared/validators.h"
#include "zota/core/status.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Validators, IpAddresses) {
    struct Case {
        const char* text;
        std::uint32_t mode;
        std::uint32_t want;
    } cases[] = {
        {"192.168.1.10", kIpModeHost, 1},
        {"192.168.1.256", kIpModeAny, 0},
        {"1.2.3", kIpModeAny, 0},
        {"1.2.3.4.5", kIpModeAny, 0},
        {"1.2.3.", kIpModeAny, 0},
        {".1.2.3", kIpModeAny, 0},
        {"1..2.3", kIpModeAny, 0},
        {"1.2.3.4 ", kIpModeAny, 0},
        {"1.2.3.-4", kIpModeAny, 0},
        {"1.2.3.4x", kIpModeAny, 0},
        {"", kIpModeAny, 0},
        {"0.0.0.0", kIpModeHost, 0},
        {"0.0.0.0", kIpModeMask, 0},
        {"0.0.0.0", kIpModeAny, 1},
        {"255.255.255.255", kIpModeHost, 0},
        {"255.255.255.0", kIpModeMask, 1},
        {"127.0.0.1", kIpModeHost, 0},
        {"255.1.1.1", kIpModeHost, 0},
        {"127.0.0.1", kIpModeAny, 1},
        // Judged whole: a valid address followed by more text is no address.
        {"10.0.0.1.evil.example", kIpModeAny, 0},
        {"010.000.000.001", kIpModeAny, 1},
        {"1.2.3.0256", kIpModeAny, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateIPAddress(c.text, c.mode), c.want) << c.text << " mode " << c.mode;

    // The overload with an output array fills the four octets in written order.
    std::array<std::uint8_t, 4> out{};
    ASSERT_EQ(validateIPAddress("10.20.30.40", out, kIpModeHost), 1u);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
}

// Groups may be split by colons or dashes, in either case, with one or two hex digits each, and
// exactly six groups count.
TEST(Validators, MacAddresses) {
    struct Case {
        const char* text;
        std::uint32_t want;
    } cases[] = {
        {"00:0e:1e:a0:00:02", 1},
        {"00-0E-1E-A0-00-02", 1},
        {"0:e:1e:a0:0:2", 1},
        {"00:0e:1e:a0:00", 0},
        {"00:0e:1e:a0:00:02:", 0},
        {"00:0e:1e:a0:00:02:03", 0},
        {"00:0e:1e:a0:00:g2", 0},
        {"00:0e:1e:a0:00.02", 0},
        {"00::1e:a0:00:02", 0},
        {"000:0e:1e:a0:00:02", 0}, // 18 characters
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validateMACAddress(c.text), c.want) << c.text;
    std::array<std::uint8_t, 6> out{};
    // Mixed case is read the same, so "A0" lands as byte 0xa0.
    ASSERT_EQ(validateMACAddress("00-0e-1e-A0-00-ff", out), 1u);
    EXPECT_EQ(out, (std::array<std::uint8_t, 6>{0x00, 0x0e, 0x1e, 0xa0, 0x00, 0xff}));
}

// Only the code of the last recorded status is returned; its text is read into a local buffer and
// dropped.
std::uint32_t last_code() {
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    return code;
}

// Unlike the address checks, this one answers 0 for success and 1 for refusal.
TEST(Validators, IscsiNamesAreStoredInSmallLettersAndNeverCut) {
    char out[kIscsiNameBytes];
    ASSERT_EQ(validateISCSIName("IQN.2001-05.com.Example:Disk1", out), 0u);
    EXPECT_STREQ(out, "iqn.2001-05.com.example:disk1");

    // The 24 characters are the prefix's own length, so the padding brings the name to exactly
    // kIscsiNameMax, the longest accepted.
    const std::string longest = "iqn.2001-05.com.example:" + std::string(kIscsiNameMax - 24, 'a');
    ASSERT_EQ(longest.size(), kIscsiNameMax);
    EXPECT_EQ(validateISCSIName(longest, out), 0u);
    EXPECT_EQ(out, longest);

    for (const std::string& bad : {longest + "b", std::string("iqn.2001-05.com.example:a_b"),
                                   std::string(""), std::string("iqn.x y")}) {
        // The status is cleared first so that code 29 is known to come from this call.
        zota_clear_last_status();
        // The sentinel shows that a refusal empties the output rather than leaving earlier text.
        std::strcpy(out, "untouched");
        EXPECT_EQ(validateISCSIName(bad, out), 1u) << bad;
        EXPECT_EQ(last_code(), 29u) << bad;
        EXPECT_STREQ(out, "") << bad;
    }
    // An output too small for the name is refused, not filled with a cut one.
    char small[8];
    EXPECT_EQ(validateISCSIName("iqn.2001-05.com.example", small), 1u);
}

} // namespace
