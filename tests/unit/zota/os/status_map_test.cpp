// The firmware status mapping, row by row.
#include "test_env.h"
#include "zota/os/transport.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    int status, additional, opcode, subsystem;
    std::uint32_t result;
    std::uint32_t recorded; // 0: nothing recorded
};

// clang-format off
const Case kCases[] = {
    {0, 0, 1, 1, 0, 0},
    {1, 0, 1, 1, 115, 0},   {2, 0, 1, 1, 115, 0},
    {1, 16, 1, 1, 1, 40},   {1, 17, 1, 1, 1, 26},   {2, 18, 1, 1, 34, 34},
    {1, 19, 29, 2, 31, 0},  {1, 19, 30, 2, 31, 31}, {1, 21, 23, 6, 1, 22},
    {1, 22, 11, 2, 244, 0}, {1, 23, 5, 1, 1, 51},
    {1, 24, 17, 2, 32, 32}, // DHCP failure: a failure with its message
    {1, 30, 200, 1, 212, 0}, {1, 43, 23, 6, 1, 23},
    {1, 44, 23, 6, 24, 0},  {1, 44, 27, 6, 24, 0},  {1, 44, 24, 6, 1, 24},
    {1, 45, 23, 6, 1, 25},  {1, 46, 23, 6, 143, 143}, {1, 56, 23, 6, 1, 163},
    {1, 58, 1, 1, 1, 37},   {1, 59, 1, 1, 1, 36},
    {1, 75, 57, 1, 228, 0}, {1, 75, 58, 1, 1, 0},   {1, 77, 7, 1, 1, 135},
    {1, 79, 1, 1, 150, 0},  {1, 81, 1, 1, 150, 0},  {1, 83, 19, 11, 152, 152},
    {1, 84, 19, 11, 153, 153}, {1, 85, 18, 11, 154, 0}, {1, 99, 18, 11, 197, 0},
    {1, 100, 23, 6, 242, 0}, {1, 104, 1, 1, 252, 0}, {1, 162, 7, 1, 261, 0},
    {1, 200, 1, 1, 5, 0},
    {3, 0, 57, 1, 228, 0},  {3, 0, 58, 1, 1, 0},
    {4, 0, 14, 6, 30, 0},
    {5, 0, 72, 1, 195, 195}, {5, 96, 72, 1, 194, 194}, {5, 1, 72, 1, 5, 0},
    {20, 0, 23, 6, 1, 174}, {20, 0, 24, 6, 1, 0},
    // 31 is "already gone" only for logout and persistent-target delete.
    {31, 0, 24, 6, 0, 0},   {31, 0, 28, 6, 0, 0},
    {31, 0, 28, 2, 27, 0},  {31, 0, 24, 2, 27, 0},  {31, 0, 29, 2, 27, 0},
    {44, 0, 7, 1, 54, 0},
    {46, 0, 1, 1, 1, 44},   {46, 3, 1, 1, 5, 0},
    {49, 0, 24, 6, 1, 116},
    {66, 103, 69, 1, 235, 0}, {66, 0, 69, 1, 148, 0}, {66, 0, 73, 1, 148, 0},
    {66, 0, 5, 1, 1, 148},
    {6, 0, 1, 1, 1, 0},     {65, 0, 1, 1, 1, 0},    {67, 0, 1, 1, 1, 0}, {255, 0, 1, 1, 1, 0},
};
// clang-format on

TEST(StatusMapping, EveryRowGivesItsResultAndRecordsItsMessage) {
    HostRoot root;
    for (const Case& c : kCases) {
        zota_clear_last_status();
        std::uint32_t r = ZotaStatusFromIOCTLResponse(
            static_cast<std::uint8_t>(c.status), static_cast<std::uint8_t>(c.additional),
            static_cast<std::uint8_t>(c.opcode), static_cast<std::uint8_t>(c.subsystem));
        SCOPED_TRACE(testing::Message() << "status " << c.status << " additional " << c.additional
                                        << " opcode " << c.opcode << " subsystem " << c.subsystem);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(last_status_code(), c.recorded);
    }
}

TEST(StatusMapping, RecordedMessageIsTheCataloguesText) {
    HostRoot root;
    ZotaStatusFromIOCTLResponse(1, 24, 17, 2);
    std::uint32_t code = 0;
    char text[kLastStatusBytes];
    zota_get_last_status(&code, text);
    EXPECT_STREQ(text,
                 "An error occurred changing the DHCP setting. Please check the configuration "
                 "on the network and the DHCP server.");
}

TEST(StatusMapping, TransportFailuresKeepOnlyTheirOwnCodes) {
    EXPECT_EQ(ZotaStatusFromHBAStatus(282), 282u);
    EXPECT_EQ(ZotaStatusFromHBAStatus(kZotaStatusPortsChanged), kZotaStatusPortsChanged);
    EXPECT_EQ(ZotaStatusFromHBAStatus(1), 1u);
    EXPECT_EQ(ZotaStatusFromHBAStatus(7), 1u);
}

} // namespace
