// The firmware status mapping against what a firmware answer must become: a
// chosen answer of each kind, the library status the caller is handed and
// the message left as the last status, written out here rather than read
// from the mapping's own table.
#include "test_env.h"
#include "zota/os/transport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Messages of the recorded statuses below, as the library shows them.
constexpr const char* kTcpConnect =
    "TCP Connect Failure. Please make sure that the target is enabled and operational.";
constexpr const char* kDhcp = "An error occurred changing the DHCP setting. Please check the "
                              "configuration on the network and the DHCP server.";
constexpr const char* kNoTarget = "The requested target does not exist at this address.";
constexpr const char* kNotSupported = "This Operation is not supported.";
constexpr const char* kTargetCount = "The Target count exceeded the configured maximum limit.";
constexpr const char* kVf = "IOCTL is not supported for the VF at all.";
constexpr const char* kPrivilege = "IOCTL is not supported with the current privilege level.";
constexpr const char* kLoggedIn =
    "Active session(s) present. Please log out of all sessions before clearing configuration. "
    "For systems booting from an iSCSI target, configuration can only be cleared using the "
    "iSCSI Prism Utility.";
constexpr const char* kIosPending =
    "The target logout request did not complete because IOs were pending. Please quiesce IO to "
    "the device and re-attempt the logout.";
constexpr const char* kUnreachable =
    "Destination host not reachable. Please check cable and network connections and make sure "
    "IP address is valid. For more information, see Troubleshooting section in Korvex "
    "documentation.";

struct Case {
    const char* what;
    std::uint8_t status, additional, opcode, subsystem;
    std::uint32_t returns;
    std::uint32_t records; // 0: nothing recorded
    const char* message;   // the recorded status's message
};

// clang-format off
const Case kCases[] = {
    {"success",                           0,   0,   23, 6,  0,   0,   nullptr},
    {"status 1, no additional status",    1,   0,   1,  1,  115, 0,   nullptr},
    {"status 2 reads like 1",             2,   16,  1,  1,  1,   40,  kLoggedIn},
    {"TCP connect failure",               1,   21,  23, 6,  1,   22,  kTcpConnect},
    {"unreachable, recorded",             1,   19,  30, 2,  31,  31,  kUnreachable},
    {"unreachable on opcode 29, quiet",   1,   19,  29, 2,  31,  0,   nullptr},
    {"no such target",                    1,   46,  23, 6,  143, 143, kNoTarget},
    {"unknown additional status",         1,   200, 1,  1,  5,   0,   nullptr},
    {"port speed, status 3 on opcode 57", 3,   0,   57, 1,  228, 0,   nullptr},
    {"status 3 elsewhere",                3,   0,   58, 1,  1,   0,   nullptr},
    {"short buffer",                      4,   0,   14, 6,  30,  0,   nullptr},
    {"VF",                                5,   0,   72, 1,  195, 195, kVf},
    {"privilege",                         5,   96,  72, 1,  194, 194, kPrivilege},
    {"target count on login",             20,  0,   23, 6,  1,   174, kTargetCount},
    {"status 20 elsewhere",               20,  0,   24, 6,  1,   0,   nullptr},
    {"logout of a gone session",          31,  0,   24, 6,  0,   0,   nullptr},
    {"delete of a gone target",           31,  0,   28, 6,  0,   0,   nullptr},
    {"status 31 elsewhere",               31,  0,   7,  1,  27,  0,   nullptr},
    {"IOs pending",                       49,  0,   24, 6,  1,   116, kIosPending},
    {"beacon already on",                 66,  103, 69, 1,  235, 0,   nullptr},
    {"not supported, opcode 69",          66,  0,   69, 1,  148, 0,   nullptr},
    {"not supported, recorded",           66,  0,   5,  1,  1,   148, kNotSupported},
    {"unknown status up to 66",           6,   0,   1,  1,  1,   0,   nullptr},
    {"unknown status above 66",           255, 0,   1,  1,  1,   0,   nullptr},
    // Departures kept on purpose: a failed DHCP change is a failure (a
    // release that failed must not read as done), and "not there any more"
    // is success only for the initiator subsystem's logout and delete; the
    // same opcodes elsewhere are reads whose failure stays a failure.
    {"DHCP change failed",                1,   24,  17, 2,  32,  32,  kDhcp},
    {"status 31, opcode 24 elsewhere",    31,  0,   24, 2,  27,  0,   nullptr},
    {"status 31, opcode 28 elsewhere",    31,  0,   28, 2,  27,  0,   nullptr},
};
// clang-format on

TEST(StatusMapping, FirmwareAnswersBecomeTheirLibraryStatusAndMessage) {
    HostRoot root;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        zota_clear_last_status();
        EXPECT_EQ(ZotaStatusFromIOCTLResponse(c.status, c.additional, c.opcode, c.subsystem),
                  c.returns);
        std::uint32_t code = 0;
        char text[kLastStatusBytes] = {};
        zota_get_last_status(&code, text);
        EXPECT_EQ(code, c.records);
        if (c.message != nullptr) {
            EXPECT_STREQ(text, c.message);
        }
    }
}

TEST(StatusMapping, TransportFailuresKeepOnlyTheirOwnCodes) {
    EXPECT_EQ(ZotaStatusFromHBAStatus(282), 282u);
    EXPECT_EQ(ZotaStatusFromHBAStatus(kZotaStatusPortsChanged), kZotaStatusPortsChanged);
    EXPECT_EQ(ZotaStatusFromHBAStatus(1), 1u);
    EXPECT_EQ(ZotaStatusFromHBAStatus(7), 1u);
}

} // namespace
