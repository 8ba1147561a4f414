// Host facts, compression and the flash lock.
#include "common/settings.h"
#include "test_env.h"
#include "zota/os/host_facts.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The bound is n + 5 for each started 16384-byte block + 6. That gives 0 → 6, 16384 → 16384 + 5 +
// 6 = 16395, and 16385 → 16385 + 10 + 6 = 16401.
TEST(Compression, BoundGrowsByFiveBytesPerBlock) {
    EXPECT_EQ(GetMaxCompressedLen(0), 6u);
    EXPECT_EQ(GetMaxCompressedLen(16384), 16395u);
    EXPECT_EQ(GetMaxCompressedLen(16385), 16401u);
}

TEST(Compression, RoundTripAndTooSmallDestinations) {
    std::vector<std::uint8_t> src(50000);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>((i * 7919) >> 5); // compressible, not trivial
    std::vector<std::uint8_t> packed(GetMaxCompressedLen(static_cast<std::uint32_t>(src.size())));
    std::uint32_t n = CompressData(src.data(), static_cast<std::uint32_t>(src.size()),
                                   packed.data(), static_cast<std::uint32_t>(packed.size()));
    // kZotaCompressFailed is the sentinel that both functions return on failure.
    ASSERT_NE(n, kZotaCompressFailed);
    ASSERT_LT(n, src.size());
    std::vector<std::uint8_t> back(src.size());
    EXPECT_EQ(
        UncompressData(packed.data(), n, back.data(), static_cast<std::uint32_t>(back.size())),
        src.size());
    EXPECT_EQ(back, src);
    // A 100-byte destination cannot hold 50000 bytes, so the call fails instead of writing a
    // partial result.
    EXPECT_EQ(UncompressData(packed.data(), n, back.data(), 100), kZotaCompressFailed);
    EXPECT_EQ(CompressData(src.data(), static_cast<std::uint32_t>(src.size()), packed.data(), 10),
              kZotaCompressFailed);
    // Raw, uncompressed bytes are rejected as input to UncompressData.
    EXPECT_EQ(UncompressData(src.data(), 100, back.data(), 1000), kZotaCompressFailed);
}

TEST(FlashLock, SecondProcessIsRefusedUntilRelease) {
    HostRoot root;
    // The parent holds the lock from here until release_zota_pid.
    int fd = check_for_zota_pid();
    ASSERT_GE(fd, 0);
    // 0: the lock; 1: refused as held by another; 2: any other failure.
    auto other_gets_lock = [] {
        // A forked child is a separate process, so the parent's lock counts as held by another.
        pid_t pid = ::fork();
        if (pid == 0) {
            int mine = check_for_zota_pid();
            ::_exit(mine >= 0 ? 0 : errno == EWOULDBLOCK ? 1 : 2);
        }
        int st = 0;
        ::waitpid(pid, &st, 0);
        // -1 means the child did not exit normally.
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    EXPECT_EQ(other_gets_lock(), 1);
    EXPECT_EQ(release_zota_pid(fd), 0);
    EXPECT_EQ(other_gets_lock(), 0);
}

TEST(FlashLock, AFileThatCannotBeOpenedIsNotTakenForAHeldLock) {
    HostRoot root;
    // A directory at the lock path makes opening it fail with an errno other than EWOULDBLOCK, so
    // the failure is not read as a held lock.
    std::filesystem::create_directories(zota::host_path("/var/run/zotaflash.pid"));
    errno = 0;
    EXPECT_EQ(check_for_zota_pid(), -1);
    EXPECT_NE(errno, EWOULDBLOCK);
    EXPECT_NE(errno, 0);
}

TEST(HostFacts, EsxKindFromIssueNetOrBanner) {
    HostRoot root;
    // Issue.net naming "VMware ESX" gives 3. Once a banner file exists the result is 2, and after
    // the banner is removed, an "ESXi" line that is not the first line also gives 2.
    root.write("/etc/issue.net", "VMware ESX 4.1.0\n");
    EXPECT_EQ(ZOTA_get_esx_version(), 3u);
    root.write("/etc/banner", "welcome\n");
    EXPECT_EQ(ZOTA_get_esx_version(), 2u);
    ::unlink((root.path() + "/etc/banner").c_str());
    root.write("/etc/issue.net", "Welcome\nVMware ESXi 5.1.0\n");
    EXPECT_EQ(ZOTA_get_esx_version(), 2u);
}

TEST(HostFacts, OsVersionFromTheFirstMatchingLine) {
    HostRoot root;
    std::uint32_t major = 99, minor = 99;
    char name[64] = {};
    // Without /etc/vmware-release the call returns 1.
    EXPECT_EQ(ZOTA_get_os_info(&major, &minor, name), 1u);
    root.write("/etc/vmware-release", "VMware ESX 4.1.0 (Kandinsky)\n");
    // Major and minor come from "4.1.0". The name is fixed text, and the parenthesised word is not
    // copied.
    EXPECT_EQ(ZOTA_get_os_info(&major, &minor, name), 0u);
    EXPECT_EQ(major, 4u);
    EXPECT_EQ(minor, 1u);
    EXPECT_STREQ(name, "VMWare ESX Server");
}

TEST(HostFacts, ClocksArePerAdapter) {
    HostRoot root;
    std::uint32_t a = 3, ms = 12345;
    EXPECT_EQ(ZOTA_start_clock(&a), 0u);
    ::usleep(20000);
    EXPECT_EQ(ZOTA_stop_clock(&a, &ms), 0u);
    // ms is the elapsed time in milliseconds, so it must be at least the 20 that were slept.
    EXPECT_GE(ms, 20u);
    EXPECT_LT(ms, 5000u);
    std::uint32_t bad = 16;
    // Adapter 16 is rejected, as is a null adapter pointer.
    EXPECT_EQ(ZOTA_start_clock(&bad), 1u);
    EXPECT_EQ(ZOTA_start_clock(nullptr), 1u);
}

TEST(HostFacts, LocalTimeAndUtcBias) {
    HostRoot root;
    ::setenv("TZ", "UTC-2", 1); // two hours east of UTC, no daylight saving
    ::tzset();
    std::uint32_t mon = 0, year = 0, hour = 0, day = 0, sec = 0, min = 0;
    std::int32_t bias = 0;
    // The seventh output is passed as null and the call still succeeds. The bias is in minutes,
    // positive east of UTC, so two hours give 120.
    EXPECT_EQ(ZOTA_get_system_time(&mon, &year, &hour, &day, &sec, &min, nullptr, &bias), 0u);
    EXPECT_EQ(bias, 120);
    EXPECT_GE(year, 2020u);
    EXPECT_GE(mon, 1u);
    EXPECT_LE(mon, 12u);
}

} // namespace
