#include "common/log_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/ravade-common-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LogFile, AppendsAndCreatesWithMode0640WhateverTheUmask) {
    TempDir dir;
    for (mode_t mask : {0000, 0077}) {
        const mode_t old = ::umask(mask);
        auto log = (dir.path / ("a" + std::to_string(mask) + ".log")).string();
        zota::append_log_once(log, "one\n");
        zota::append_log_once(log, "two\n");
        ::umask(old);
        EXPECT_EQ(slurp(log), "one\ntwo\n");
        struct stat st {};
        ASSERT_EQ(::stat(log.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << "umask " << mask;
    }
}

// What another local user can leave at a log's name in a shared /tmp: none
// of it is opened for writing, a FIFO does not hold the writer, and each is
// said once on stderr however many messages follow.
TEST(LogFile, NothingAnotherUserCouldSteerIsWrittenTo) {
    TempDir dir;
    ::alarm(20); // a writer stuck in open(2) on the FIFO ends the test
    struct Case {
        const char* name;
        bool needs_root;
        void (*plant)(const fs::path& at);
    } cases[] = {
        {"fifo", false, [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
        {"world-writable", false,
         [](const fs::path& at) {
             std::ofstream(at) << "keep";
             ::chmod(at.c_str(), 0666);
         }},
        {"foreign", true,
         [](const fs::path& at) {
             std::ofstream(at) << "keep";
             ::chmod(at.c_str(), 0644);
             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         }},
        {"hard link", false,
         [](const fs::path& at) {
             std::ofstream(at.string() + ".target") << "keep";
             ::chmod((at.string() + ".target").c_str(), 0600);
             fs::create_hard_link(at.string() + ".target", at);
         }},
        {"directory", false, [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        if (c.needs_root && ::geteuid() != 0) {
            continue;
        }
        const fs::path at = dir.path / (std::string(c.name) + ".log");
        c.plant(at);
        ::testing::internal::CaptureStderr();
        zota::append_log_once(at.string(), "forged\n");
        zota::append_log_once(at.string(), "forged\n");
        zota::RotatingLog held;
        EXPECT_FALSE(held.open(at.string())) << c.name;
        held.write("forged\n");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_NE(err.find(at.string()), std::string::npos) << c.name << ": " << err;
        if (fs::is_regular_file(at)) {
            EXPECT_EQ(slurp(at), "keep") << c.name;
        }
    }
    ::alarm(0);
}

// A held log follows its name: removed, or moved away by someone else's
// rotation, the next message goes to a new file under the name, not into the
// file that no longer has it.
TEST(LogFile, AHeldLogFollowsItsName) {
    TempDir dir;
    const fs::path at = dir.path / "held.log";
    zota::RotatingLog held;
    ASSERT_TRUE(held.open(at.string()));
    held.write("one\n");
    fs::remove(at);
    held.write("two\n");
    EXPECT_EQ(slurp(at), "two\n");
    fs::rename(at, dir.path / "held.log.old");
    held.write("three\n");
    held.write("four\n");
    EXPECT_EQ(slurp(at), "three\nfour\n");
    EXPECT_EQ(slurp(dir.path / "held.log.old"), "two\n");
}

TEST(LogFile, RefusesPlantedSymlink) {
    TempDir dir;
    auto victim = dir.path / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir.path / "a.log");
    zota::append_log_once((dir.path / "a.log").string(), "forged\n");
    EXPECT_EQ(slurp(victim), "keep");

    zota::RotatingLog held;
    EXPECT_FALSE(held.open((dir.path / "a.log").string()));
    held.write("forged\n");
    EXPECT_EQ(slurp(victim), "keep");
}

TEST(LogFile, RotatesPastCap) {
    TempDir dir;
    auto log = (dir.path / "a.log").string();
    for (int i = 0; i < 10; ++i)
        zota::append_log_once(log, "0123456789\n", 32); // 11 bytes a line, cap 32
    // Each rotation keeps the cap's worth in ".1"; nothing grows without bound.
    EXPECT_LE(fs::file_size(log), 33u);
    EXPECT_TRUE(fs::exists(log + ".1"));
    EXPECT_LE(fs::file_size(log + ".1"), 33u);

    zota::RotatingLog held(32);
    auto log2 = (dir.path / "b.log").string();
    ASSERT_TRUE(held.open(log2));
    for (int i = 0; i < 10; ++i)
        held.write("0123456789\n");
    EXPECT_LT(fs::file_size(log2), 32u);
    EXPECT_EQ(fs::file_size(log2 + ".1"), 33u);
}

} // namespace
