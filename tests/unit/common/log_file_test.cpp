#include "common/log_file.h"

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

TEST(LogFile, AppendsAndCreatesWithRestrictedMode) {
    TempDir dir;
    auto log = (dir.path / "a.log").string();
    zx::append_log_once(log, "one\n");
    zx::append_log_once(log, "two\n");
    EXPECT_EQ(slurp(log), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0137, 0u); // never more than 0640
}

TEST(LogFile, RefusesPlantedSymlink) {
    TempDir dir;
    auto victim = dir.path / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir.path / "a.log");
    zx::append_log_once((dir.path / "a.log").string(), "forged\n");
    EXPECT_EQ(slurp(victim), "keep");

    zx::RotatingLog held;
    EXPECT_FALSE(held.open((dir.path / "a.log").string()));
    held.write("forged\n");
    EXPECT_EQ(slurp(victim), "keep");
}

TEST(LogFile, RotatesPastCap) {
    TempDir dir;
    auto log = (dir.path / "a.log").string();
    for (int i = 0; i < 10; ++i)
        zx::append_log_once(log, "0123456789\n", 32); // 11 bytes a line, cap 32
    // Each rotation keeps the cap's worth in ".1"; nothing grows without bound.
    EXPECT_LE(fs::file_size(log), 33u);
    EXPECT_TRUE(fs::exists(log + ".1"));
    EXPECT_LE(fs::file_size(log + ".1"), 33u);

    zx::RotatingLog held(32);
    auto log2 = (dir.path / "b.log").string();
    ASSERT_TRUE(held.open(log2));
    for (int i = 0; i < 10; ++i)
        held.write("0123456789\n");
    EXPECT_LT(fs::file_size(log2), 32u);
    EXPECT_EQ(fs::file_size(log2 + ".1"), 33u);
}

} // namespace
