#include "common/open_beneath.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/ravade-beneath-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// A host root with a shared tmp/ (1777, as on a real host), a private etc/
// and, beside the root, a directory an attacker would aim at.
struct Host {
    TempDir top;
    std::string root = (top.path / "root").string();
    fs::path outside = top.path / "outside";
    Host() {
        fs::create_directories(root + "/tmp");
        fs::create_directories(root + "/etc");
        fs::create_directories(outside);
        ::chmod((root + "/tmp").c_str(), 01777);
    }
    // A link owned by `uid`, as another local user would plant it.
    void link(const fs::path& target, const std::string& at, uid_t uid) const {
        fs::create_symlink(target, root + at);
        ASSERT_EQ(::lchown((root + at).c_str(), uid, uid), 0);
    }
    zota::BeneathResult create(const std::string& name) const {
        return zota::open_beneath_root(root, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    }
};

bool root_only() {
    return ::geteuid() == 0;
}

TEST(OpenBeneath, PlainNamesAndLinksThatStayInsideOpen) {
    Host h;
    auto r = h.create("/tmp/out.bin");
    ASSERT_EQ(r.status, zota::PathStatus::Opened) << r.message;
    EXPECT_TRUE(fs::exists(h.root + "/tmp/out.bin"));

    // A relative link in a directory only its owner writes to is the
    // owner's business and followed, as is ".." that stays inside.
    fs::create_symlink("etc", h.root + "/etc-link");
    fs::create_symlink("../etc", h.root + "/etc/self");
    EXPECT_EQ(h.create("/etc-link/a").status, zota::PathStatus::Opened);
    EXPECT_EQ(h.create("/etc/self/self/a2").status, zota::PathStatus::Opened);
    EXPECT_TRUE(fs::exists(h.root + "/etc/a2"));
    EXPECT_EQ(h.create("/tmp/../etc/b").status, zota::PathStatus::Opened);
    EXPECT_TRUE(fs::exists(h.root + "/etc/a"));
    EXPECT_TRUE(fs::exists(h.root + "/etc/b"));

    // The directory that holds a name, for a temporary file and a rename.
    std::string leaf;
    auto dir = zota::open_parent_beneath_root(h.root, "/etc-link/c.bin", &leaf);
    ASSERT_EQ(dir.status, zota::PathStatus::Opened);
    EXPECT_EQ(leaf, "c.bin");
    EXPECT_EQ(zota::open_parent_beneath_root(h.root, "/etc/", &leaf).error, EINVAL);

    // Ordinary failures stay errno's.
    EXPECT_EQ(h.create("/tmp/out.bin").error, EEXIST);
    EXPECT_EQ(h.create("/nowhere/x").error, ENOENT);
}

TEST(OpenBeneath, NothingResolvesOutsideTheRoot) {
    Host h;
    fs::create_symlink(h.outside, h.root + "/etc/abs");
    fs::create_symlink("../../outside", h.root + "/etc/rel");
    fs::create_symlink("../tmp/../../outside", h.root + "/etc/rel2");
    for (const char* name : {"/../outside/x", "/etc/abs/x", "/etc/rel/x", "/etc/rel2/x"}) {
        auto r = h.create(name);
        EXPECT_EQ(r.status, zota::PathStatus::Outside) << name;
        EXPECT_NE(r.message.find("outside the host root"), std::string::npos) << r.message;
    }
    EXPECT_TRUE(fs::is_empty(h.outside));
    // A link as the last component: refused when followed, never followed
    // when O_NOFOLLOW says so or a new file is asked for.
    EXPECT_EQ(zota::open_beneath_root(h.root, "/etc/abs", O_RDONLY).status,
              zota::PathStatus::Outside);
    EXPECT_EQ(zota::open_beneath_root(h.root, "/etc/abs", O_RDONLY | O_NOFOLLOW).error, ELOOP);
    EXPECT_EQ(h.create("/etc/abs").error, EEXIST);
}

TEST(OpenBeneath, ALinkPlantedInASharedDirectoryIsRefused) {
    if (!root_only()) GTEST_SKIP() << "planting a link as another user needs root";
    Host h;
    // Another user's link in tmp/ (sticky, world-writable) to a directory of
    // the root's: refused whether it points in or out, as the directory on
    // the way or as the file itself.
    h.link(h.root + "/etc", "/tmp/dir", kNobody);
    h.link("../etc/f", "/tmp/file", kNobody);
    for (const char* name : {"/tmp/dir/core.bin", "/tmp/file"}) {
        auto r = zota::open_beneath_root(h.root, name, O_WRONLY | O_CREAT, 0600);
        EXPECT_EQ(r.status, zota::PathStatus::PlantedLink) << name;
        EXPECT_NE(r.message.find(h.root + "/tmp/"), std::string::npos) << r.message;
    }
    EXPECT_TRUE(fs::is_empty(h.root + "/etc"));

    // The same under the whole host as root, where nothing is "outside".
    h.link(h.outside, "/tmp/abs", kNobody);
    EXPECT_EQ(zota::open_beneath_root("/", h.root + "/tmp/abs/x", O_WRONLY | O_CREAT, 0600).status,
              zota::PathStatus::PlantedLink);
    EXPECT_TRUE(fs::is_empty(h.outside));
}

TEST(OpenBeneath, LinksTheHostItselfMadeKeepWorking) {
    if (!root_only()) GTEST_SKIP() << "making a link as another user needs root";
    Host h;
    // /var/run -> /run as on a real host: root's link in root's directory,
    // absolute, under the whole host.
    fs::create_directories(h.root + "/run");
    fs::create_directories(h.root + "/var");
    fs::create_symlink(h.root + "/run", h.root + "/var/run");
    auto r = zota::open_beneath_root("/", h.root + "/var/run/zotaflash.pid",
                                     O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_EQ(r.status, zota::PathStatus::Opened) << r.message;
    EXPECT_TRUE(fs::exists(h.root + "/run/zotaflash.pid"));

    // In a shared directory, a link by the directory's owner is followed.
    fs::create_directories(h.root + "/shared");
    ::chown((h.root + "/shared").c_str(), kNobody, kNobody);
    ::chmod((h.root + "/shared").c_str(), 0777);
    h.link("../etc", "/shared/etc", kNobody);
    EXPECT_EQ(h.create("/shared/etc/x").status, zota::PathStatus::Opened);
    EXPECT_TRUE(fs::exists(h.root + "/etc/x"));
}

} // namespace
