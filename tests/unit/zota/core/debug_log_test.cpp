/*
 * Tests the debug log written to tmp/zota2d.log under a temporary host root. Each test sets the
 * global level and subsystem mask, logs through pdebug, and then reads the file back. SetUp opens
 * the log and saves both globals, and TearDown closes the log and restores them, so no test's
 * settings leak into the next.
 */
#include "common/settings.h"
#include "tests/unit/zota/core/host_root.h"
#include "zota/core/debug_log.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class DebugLog : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_level_ = zota_debug_level;
        saved_mask_ = zota_debug_subsystem;
        // If the log cannot be opened, every test in this fixture fails in SetUp.
        ASSERT_TRUE(zota_log_open());
    }
    void TearDown() override {
        zota_log_close();
        zota_debug_level = saved_level_;
        zota_debug_subsystem = saved_mask_;
    }
    std::string contents() const {
        // The log file lives under the temporary root, so each test reads only its own log.
        std::ifstream in(root_.path / "tmp/zota2d.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    TempHostRoot root_;
    std::int32_t saved_level_ = 0;
    std::uint32_t saved_mask_ = 0;
};

TEST_F(DebugLog, LineCarriesTimePidAndLevelTag) {
    zota_debug_level = 3;
    pdebug(ZOTA_LOG_CORE, ZOTA_ERROR, "port %d gone", 7);
    // ctime text without its newline: "Www Mmm dd hh:mm:ss yyyy".
    std::string text = contents();
    // ctime text is 24 characters, with spaces at positions 3, 7, 10 and 19, colons at 13 and 16,
    // and the year's last digit at 23.
    ASSERT_GT(text.size(), 24u) << text;
    std::string when = text.substr(0, 24);
    for (std::size_t i : {3, 7, 10, 19})
        EXPECT_EQ(when[i], ' ') << text;
    EXPECT_EQ(when[13], ':') << text;
    EXPECT_EQ(when[16], ':') << text;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(when[23]))) << text;
    // After the time come a comma, the process id, a comma, the level tag and the message.
    EXPECT_EQ(text.substr(24), "," + std::to_string(::getpid()) + ",   ERROR:port 7 gone\n");
}

// At level 3, INFO (5) is dropped. A BACKEND-only message fails the CORE mask, but a message
// tagged CORE | BACKEND shares the CORE bit and is kept.
TEST_F(DebugLog, LevelAndSubsystemFilter) {
    zota_debug_level = 3;
    zota_debug_subsystem = ZOTA_LOG_CORE;
    pdebug(ZOTA_LOG_CORE, ZOTA_INFO, "too chatty");
    pdebug(ZOTA_LOG_BACKEND, ZOTA_FATAL, "other subsystem");
    pdebug(ZOTA_LOG_CORE | ZOTA_LOG_BACKEND, ZOTA_CRITICAL, "kept");
    std::string text = contents();
    EXPECT_EQ(text.find("too chatty"), std::string::npos);
    EXPECT_EQ(text.find("other subsystem"), std::string::npos);
    EXPECT_NE(text.find(",   CRITICAL:kept\n"), std::string::npos);
}

TEST_F(DebugLog, EachLevelHasItsTag) {
    zota_debug_level = 6;
    // Levels 0 and 6 have no tag, so their messages follow the spaces directly.
    const std::pair<int, const char*> cases[] = {
        {0, ",   L0\n"},       {1, ",   FATAL:L1\n"},   {2, ",   CRITICAL:L2\n"},
        {3, ",   ERROR:L3\n"}, {4, ",   Warning:L4\n"}, {5, ",   INFO:L5\n"},
        {6, ",   L6\n"},
    };
    for (auto [level, expect] : cases)
        pdebug(ZOTA_LOG_CORE, level, "L%d", level);
    std::string text = contents();
    for (auto [level, expect] : cases)
        EXPECT_NE(text.find(expect), std::string::npos) << level;
}

TEST_F(DebugLog, ClosedLogWritesNothing) {
    zota_debug_level = 6;
    zota_log_close();
    pdebug(ZOTA_LOG_CORE, ZOTA_FATAL, "lost");
    EXPECT_EQ(contents().find("lost"), std::string::npos);
}

// A symbolic link placed at the log's path makes zota_log_open fail, and nothing is written
// through the link.
TEST_F(DebugLog, RefusesASymbolicLinkPlantedUnderTheName) {
    zota_log_close();
    auto log = root_.path / "tmp/zota2d.log";
    std::filesystem::remove(log);
    auto victim = root_.path / "victim";
    std::ofstream(victim) << "keep\n";
    std::filesystem::create_symlink(victim, log);
    EXPECT_FALSE(zota_log_open());
    zota_debug_level = 6;
    pdebug(ZOTA_LOG_CORE, ZOTA_FATAL, "through the link");
    std::ifstream in(victim);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "keep");
    // The linked file still holds only its original line.
    EXPECT_FALSE(std::getline(in, first));
}

} // namespace
