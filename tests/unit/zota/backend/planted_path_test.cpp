// Output and image names through a symbolic link planted under the host
// root's shared tmp/: every maintenance file an action writes or reads by the
// caller's name is refused there, with the path in the message, and nothing
// lands in (or is read from) where the link points.
#include "image_gen.h"
#include "maint_harness.h"
#include "nic_harness.h"
#include "zota/backend/maintenance/maint_status.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace st = zota::status;

constexpr uid_t kNobody = 65534;

struct Case {
    const char* what;
    const char* fixture;
    std::vector<std::string> control;
    const char* group;
    const char* action;
    const char* file; // the name below the planted directory
    const char* extra_param;
    bool reads; // an image, read: planted where the link points
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"core dump",
         "two_adapters.json",
         {"set /adapters/0/maintenance {\"coredump\":{\"asic_id\":305419708,\"props0\":7,"
          "\"props1\":9,\"components\":[{},{},{\"segments\":[{\"size\":100}]}]}}"},
         "Korvex0",
         "RetrieveOvalinkCoreDump",
         "core.bin",
         nullptr,
         false},
        {"FAT",
         "two_adapters.json",
         {"set /adapters/0/maintenance {\"fat_size\":1000,\"fat_seed\":4}"},
         "Korvex0/FATData",
         "RetrieveFATData",
         "fat.bin",
         nullptr,
         false},
        {"ARM log",
         nic_test::kNicFixture.c_str(),
         {},
         "Korvex0/ExtFATData",
         "RetrieveARMLog",
         "arm.log",
         "DDR",
         false},
        {"firmware image",
         "two_adapters.json",
         {},
         "Korvex0",
         "UpgradeFlashROM",
         "fw.kfp",
         nullptr,
         true},
    };
    return all;
}

class PlantedPath : public maint_test::Library {
  protected:
    void reopen(const Case& c) {
        TearDown();
        emu.stop();
        open(c.fixture, c.control);
        ::chmod(host("/tmp").c_str(), 01777);
        fs::create_directories(host("/victim"));
    }
};

TEST_F(PlantedPath, EveryOutputAndTheImageRefuseALinkPlantedInTmp) {
    char tmpl[] = "/tmp/ravade-outside-XXXXXX";
    const fs::path outside = ::mkdtemp(tmpl);
    const bool can_plant = ::geteuid() == 0;
    for (const Case& c : cases()) {
        reopen(c);
        // tmp/out: a link out of the root; tmp/in: another user's link to a
        // directory inside it.
        fs::create_symlink(outside, host("/tmp/out"));
        if (can_plant) {
            fs::create_symlink(host("/victim"), host("/tmp/in"));
            ASSERT_EQ(::lchown(host("/tmp/in").c_str(), kNobody, kNobody), 0);
        }
        if (c.reads) {
            const auto image = image_gen::Kx3{}.build();
            write_host("/victim/" + std::string(c.file), image);
            fs::copy_file(host("/victim/" + std::string(c.file)), outside / c.file);
        }
        for (const char* dir : {"/tmp/out/", "/tmp/in/"}) {
            if (!can_plant && std::string(dir) == "/tmp/in/") continue;
            const std::string name = dir + std::string(c.file);
            auto r = run(c.group, c.action, {name.c_str(), c.extra_param});
            EXPECT_EQ(r.status, st::kFailed) << c.what << " " << name;
            EXPECT_EQ(r.code, std::uint32_t{ZOTA_PATH_REFUSED}) << c.what << " " << r.message;
            EXPECT_NE(r.message.find(host(dir).substr(0, host(dir).size() - 1)), std::string::npos)
                << c.what << ": " << r.message;
        }
        if (!c.reads) {
            EXPECT_TRUE(fs::is_empty(outside)) << c.what;
            EXPECT_TRUE(fs::is_empty(host("/victim"))) << c.what;
            // The same name in a real directory still works.
            fs::create_directories(host("/dumps"));
            const std::string good = "/dumps/" + std::string(c.file);
            EXPECT_EQ(run(c.group, c.action, {good.c_str(), c.extra_param}).status, 0u) << c.what;
            EXPECT_TRUE(fs::exists(host(good))) << c.what;
        }
        fs::remove_all(outside);
        fs::create_directories(outside);
    }
    fs::remove_all(outside);
}

} // namespace
