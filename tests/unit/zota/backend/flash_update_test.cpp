// Firmware updates through the library against the adapter emulator: the
// image is checked whole before anything is written, written component by
// component from the bytes read at the start, and a failure is reported as a
// failure, never hidden by what follows.
#include "image_gen.h"
#include "maint_harness.h"
#include "zota/backend/maintenance/maint_status.h"
#include "zota/backend/shared/node_address.h"
#include "zota/os/commands.h"
#include "zota/os/host_facts.h"
#include "zota/os/wire/flash_wire.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace wire = zota::wire;
namespace le = zota::le;
namespace st = zota::status;
using Image = std::vector<std::uint8_t>;

const char* const kKx3 = "Korvex0"; // two_adapters.json: the KX3, then the Tamrin
const char* const kTamrin = "Korvex1";
const char* const kImage = "/images/fw.kfp";

class FlashUpdate : public maint_test::Library {
  protected:
    // Eight bytes of a burnt component as the adapter's flash holds them.
    static std::vector<std::uint8_t> flashed(std::uint32_t type, std::uint32_t offset) {
        std::array<std::uint8_t, 24> q{};
        le::put_u32(q, wire::kCompOperation, wire::kCompOpRead);
        le::put_u32(q, wire::kCompFlashType, type);
        le::put_u32(q, wire::kCompLength, 8);
        le::put_u32(q, wire::kCompOffset, offset);
        EXPECT_EQ(ioctl_get_flash_component_details(1, q, 0, 0, wire::kProtocolIscsi), 0u);
        return {q.begin() + wire::kCompAnswer, q.end()};
    }
    static std::vector<std::uint8_t> expected(const Image& f, std::size_t data,
                                              const wire::ImageComponent& c, std::uint32_t off) {
        return {f.begin() + static_cast<std::ptrdiff_t>(data + c.offset + off),
                f.begin() + static_cast<std::ptrdiff_t>(data + c.offset + off + 8)};
    }
    // Whether the component's first, middle and last bytes are the image's.
    static bool component_is(const Image& f, std::size_t data, const wire::ImageComponent& c) {
        for (std::uint32_t off : {0u, c.size / 2 + 3, c.size - 8})
            if (flashed(c.flash_type, off) != expected(f, data, c, off)) return false;
        return true;
    }
    static bool erased(std::uint32_t type) {
        return flashed(type, 0) == std::vector<std::uint8_t>(8, 0xFF);
    }
};

TEST_F(FlashUpdate, Kx3ImageIsWrittenAndTheRebootIsAsked) {
    open("two_adapters.json");
    Image f = image_gen::Kx3{.image_ids = {5, 1}}.build();
    write_host(kImage, f);
    auto r = run(kKx3, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(r.code, st::kFirmwareUpdated);
    const std::size_t data = image_gen::kx3_data_offset(f);
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[0]));
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[1]));
    EXPECT_TRUE(erased(2)); // not in the directory
}

TEST_F(FlashUpdate, ImagesThatDoNotSuitAreRefusedBeforeAnyWrite) {
    open("two_adapters.json", {"set /adapters/0/asic_revision 16"});
    struct Case {
        const char* name;
        Image image;
        std::uint32_t code;
    } cases[] = {
        {"KX2 image on a KX3", image_gen::kx2(), st::kKfpIncompatible},
        {"high ASIC revision, image not marked", image_gen::Kx3{}.build(), st::kKfpIncompatible},
        {"no image of ID 1", image_gen::Kx3{.image_ids = {2}, .high_asic = true}.build(),
         st::kInvalidKfp},
        {"truncated",
         [] {
             Image f = image_gen::Kx3{.high_asic = true}.build();
             f.resize(f.size() / 2);
             return f;
         }(),
         st::kInvalidKfp},
    };
    for (const Case& c : cases) {
        write_host(kImage, c.image);
        auto r = run(kKx3, "UpgradeFlashROM", {kImage});
        EXPECT_EQ(r.status, st::kFailed) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.message;
    }
    EXPECT_TRUE(erased(0));
    EXPECT_TRUE(erased(wire::kFlashTypeRedboot));

    auto missing = run(kKx3, "UpgradeFlashROM", {"/images/none.kfp"});
    EXPECT_EQ(missing.code, st::kCannotOpenKfp);
    // A link is not followed to an image.
    std::filesystem::create_symlink(host(kImage), host("/images/link.kfp"));
    EXPECT_EQ(run(kKx3, "UpgradeFlashROM", {"/images/link.kfp"}).code, st::kCannotOpenKfp);

    write_host(kImage, image_gen::Kx3{.high_asic = true}.build());
    EXPECT_EQ(run(kKx3, "UpgradeFlashROM", {kImage}).status, 0u);
}

TEST_F(FlashUpdate, ASecondUpdateWhileTheLockIsHeldIsRefused) {
    open("two_adapters.json");
    write_host(kImage, image_gen::Kx3{}.build());
    // Another process's lock: a child holds it while this one tries.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = check_for_zota_pid();
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    auto r = run(kKx3, "UpgradeFlashROM", {kImage});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(r.status, st::kFailed);
    EXPECT_EQ(r.code, st::kFlashBusy);
    EXPECT_TRUE(erased(0));
    // The lock died with its holder.
    EXPECT_EQ(run(kKx3, "UpgradeFlashROM", {kImage}).status, 0u);

    // A lock file that cannot be opened is said as such, not as another
    // update running.
    const std::string lock = emu.root + "/var/run/zotaflash.pid";
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock);
    r = run(kKx3, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.status, st::kFailed);
    EXPECT_EQ(r.code, st::kFailed);
    EXPECT_NE(r.message.find("Cannot take the flash lock"), std::string::npos) << r.message;
}

TEST_F(FlashUpdate, AFailedComponentStopsTheUpdateAndIsReported) {
    open("two_adapters.json", {"set /adapters/0/maintenance {\"flash_fail_component\": 3}"});
    Image f = image_gen::Kx3{.dir_types = {0xA0, 0xE0, 0xB0, 0xA2}}.build();
    write_host(kImage, f);
    auto r = run(kKx3, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.status, st::kFailed);
    EXPECT_EQ(r.code, st::kFlashFailed);
    const std::size_t data = image_gen::kx3_data_offset(f);
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[0]));
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[1]));
    EXPECT_TRUE(erased(9));  // the third: failed
    EXPECT_TRUE(erased(10)); // the fourth: never tried
}

TEST_F(FlashUpdate, PhyFirmwareGoesOnlyToItsPhyAndItsRefusalDoesNotStopTheUpdate) {
    const wire::ImageComponent& phy = wire::kKx3Components[9];
    ASSERT_EQ(phy.flash_type, wire::kFlashTypePhyFirmware);
    struct Case {
        const char* what;
        int interface;                   // of port 0's PHY; type 13 throughout
        std::vector<std::uint32_t> ids;  // image headers
        int fail_component, fail_status; // the n-th component written answers this
        std::uint32_t status, code;
        bool phy_burnt;
    } cases[] = {
        {"a PHY that takes firmware", 6, {1}, 0, 0, 0, st::kFirmwareUpdated, true},
        {"a PHY that does not", 3, {1}, 0, 0, 0, st::kFirmwareUpdated, false},
        // Components 1..3 are the first image's, its PHY last; the second
        // image writes the PHY again once the update has gone on.
        {"PHY answers 2", 6, {1, 1}, 3, 2, 0, st::kFirmwareUpdated, true},
        {"PHY answers 3", 6, {1, 1}, 3, 3, st::kFailed, st::kFlashFailed, false},
        {"another component answers 2", 6, {1}, 1, 2, st::kFailed, st::kFlashFailed, false},
    };
    for (const Case& c : cases) {
        if (emu.pid > 0) {
            TearDown();
            emu.stop();
        }
        open("two_adapters.json",
             {"set /adapters/0/nic_side {\"ports\":[{\"port\":0,\"phy_type\":13,"
              "\"interface_type\":" +
                  std::to_string(c.interface) + "}]}",
              "set /adapters/0/maintenance {\"flash_fail_component\":" +
                  std::to_string(c.fail_component) +
                  ",\"flash_fail_status\":" + std::to_string(c.fail_status) + "}"});
        Image f = image_gen::Kx3{.image_ids = c.ids, .dir_types = {0xA0, 0xE0, 0xC0}}.build();
        write_host(kImage, f);
        auto r = run(kKx3, "UpgradeFlashROM", {kImage});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
        const std::size_t data = image_gen::kx3_data_offset(f);
        EXPECT_EQ(component_is(f, data, phy), c.phy_burnt) << c.what;
        if (!c.phy_burnt) {
            EXPECT_TRUE(erased(wire::kFlashTypePhyFirmware)) << c.what;
        }
    }
}

TEST_F(FlashUpdate, TheImageReadAtTheStartIsWhatIsWritten) {
    // Each command waits, so the update is still writing when the file
    // changes under it.
    open("two_adapters.json", {"delay 3"});
    Image f = image_gen::Kx3{}.build();
    write_host(kImage, f);
    maint_test::Outcome r;
    std::thread update([&] { r = run(kKx3, "UpgradeFlashROM", {kImage}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write_host(kImage, image_gen::Kx3{.salt = 0x55}.build());
    update.join();
    EXPECT_EQ(r.status, 0u) << r.message;
    const std::size_t data = image_gen::kx3_data_offset(f);
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[0]));
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[1]));
}

TEST_F(FlashUpdate, Kx2RedbootIsWrittenOnlyWhenTheAdapterLacksIt) {
    open("kx2_single_port.json");
    Image f = image_gen::kx2();
    write_host(kImage, f);
    auto served = [this] {
        std::string s = emu.ctl_output("stats"); // "ok commands N"
        return std::stol(s.substr(s.rfind(' ') + 1));
    };
    const long before = served();
    auto first = run(kKx3, "UpgradeFlashROM", {kImage}); // the KX2 is the only adapter: Korvex0
    ASSERT_EQ(first.status, 0u) << first.message;
    EXPECT_EQ(first.code, st::kFirmwareUpdated);
    for (const auto& c : wire::kKx2Components)
        EXPECT_TRUE(component_is(f, wire::kKfpHeaderKx2, c)) << "flash type " << c.flash_type;
    const long once = served() - before;
    // The same image again: the adapter's redboot matches, its 0x40000 bytes
    // (eight chunks) are not sent.
    const long mid = served();
    ASSERT_EQ(run(kKx3, "UpgradeFlashROM", {kImage}).status, 0u);
    EXPECT_EQ(served() - mid, once - 8 - 24); // the queries above: 3 per component
    // The redboot component comes off the update's totals when it is skipped.
    ZOTA_PROGRESS p{};
    ASSERT_EQ(ZOTA_get_progress(&p), 0u);
    EXPECT_EQ(p.parts, 7u);
    EXPECT_EQ(p.bytes_done, p.bytes);
    EXPECT_EQ(p.bytes + 0x40000, 4u * 0x140000 + 4u * 0x40000);
}

// zotactl on a terminal runs the action on a thread of its own; a SIGTERM
// to the process in the middle of the image waits until the image is whole
// on the adapter, and then ends the process as it would have.
TEST_F(FlashUpdate, ASignalToTheClientWaitsUntilTheImageIsWhole) {
    open("two_adapters.json", {"delay 15"});
    Image f = image_gen::Kx3{}.build();
    write_host(kImage, f);
    clear_log();
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(ZOTACTL_PATH, ZOTACTL_PATH, "do", "Korvex0/UpgradeFlashROM",
                (std::string("KFPFileName=") + kImage).c_str(), nullptr);
        ::_exit(127);
    }
    std::string shown; // what the operator sees; read so that zotactl never waits on it
    std::thread screen([&] {
        char b[512];
        for (ssize_t n; (n = ::read(terminal, b, sizeof b)) > 0;)
            shown.append(b, static_cast<std::size_t>(n));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (log_of(1, 7).size() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::size_t chunks_before = log_of(1, 7).size();
    ::kill(pid, SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
    screen.join();
    ::close(terminal);

    ASSERT_GE(chunks_before, 10u);
    ASSERT_LT(chunks_before, 96u) << "the signal came after the update";
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << "status " << st << "\n" << shown;
    EXPECT_EQ(log_of(1, 7).size(), 96u); // 3 MB in 32 KB chunks, every one sent
    const std::size_t data = image_gen::kx3_data_offset(f);
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[0]));
    EXPECT_TRUE(component_is(f, data, wire::kKx3Components[1]));
    EXPECT_NE(shown.find("firmware update in progress; stopping when it completes"),
              std::string::npos)
        << shown;
}

// The update's progress as a client polls it while the action runs: it
// never goes back, its totals are the image's components, and it ends on
// the last chunk of the last one. zotactl --json streams it as one JSON
// object a line on standard error.
TEST_F(FlashUpdate, ProgressCountsComponentsChunksAndBytes) {
    open("two_adapters.json", {"delay 2"});
    Image f = image_gen::Kx3{}.build();
    write_host(kImage, f);
    constexpr std::uint64_t kBytes = 0x300000; // components of 2 MiB and 1 MiB
    std::vector<ZOTA_PROGRESS> seen;
    std::atomic<bool> done{false};
    std::thread client([&] {
        while (!done) {
            ZOTA_PROGRESS p{};
            if (ZOTA_get_progress(&p) == 0 && p.active) seen.push_back(p);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    auto r = run(kKx3, "UpgradeFlashROM", {kImage});
    done = true;
    client.join();
    ASSERT_EQ(r.status, 0u) << r.message;
    ASSERT_FALSE(seen.empty());
    bool midway = false;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_STREQ(seen[i].action, "UpgradeFlashROM");
        EXPECT_EQ(seen[i].totals_final, 1u);
        EXPECT_EQ(seen[i].parts, 2u);
        EXPECT_EQ(seen[i].bytes, kBytes);
        if (i > 0) {
            EXPECT_GE(seen[i].bytes_done, seen[i - 1].bytes_done);
        }
        midway = midway || (seen[i].bytes_done > 0 && seen[i].bytes_done < kBytes);
    }
    EXPECT_TRUE(midway);
    ZOTA_PROGRESS end{};
    ASSERT_EQ(ZOTA_get_progress(&end), 0u);
    EXPECT_EQ(end.active, 0u);
    EXPECT_EQ(end.bytes_done, kBytes);
    EXPECT_EQ(end.part_number, 2u);
    EXPECT_STREQ(end.part, "flash type 1");
    EXPECT_EQ(end.part_chunks, 32u);
    EXPECT_EQ(end.part_chunks_done, 32u);

    // Each command waits long enough that zotactl's polls (five a second) see
    // the update several times however fast the machine is.
    ctl("delay 10");
    const std::string out = emu.root + "/zotactl.out", err = emu.root + "/zotactl.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execl(ZOTACTL_PATH, ZOTACTL_PATH, "--json", "do", "Korvex0/UpgradeFlashROM",
                (std::string("KFPFileName=") + kImage).c_str(), nullptr);
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << read_text(err);
    EXPECT_EQ(nlohmann::json::parse(read_text(out))["status"], 0);
    std::istringstream events(read_text(err));
    nlohmann::json last;
    std::size_t count = 0;
    for (std::string line; std::getline(events, line);) {
        if (line.empty() || line[0] != '{') continue;
        nlohmann::json e = nlohmann::json::parse(line);
        ASSERT_EQ(e["event"], "progress") << line;
        if (count > 0) {
            EXPECT_GE(e["bytes_done"], last["bytes_done"]) << line;
        }
        last = std::move(e);
        ++count;
    }
    ASSERT_GT(count, 1u) << read_text(err);
    EXPECT_EQ(last["action"], "UpgradeFlashROM");
    EXPECT_EQ(last["bytes"], kBytes);
    EXPECT_EQ(last["parts"], 2);
    EXPECT_LE(last["bytes_done"], kBytes);
    EXPECT_EQ(last["part"]["chunks"], last["part"]["number"] == 1 ? 64 : 32);
}

class TamrinUpdate : public FlashUpdate {
  protected:
    // The firmware object the adapter holds now, read back whole.
    Image object() {
        zota_node* nic = zota::walk::instances(at(kTamrin), "NICPhysicalHBA").front();
        const std::uint32_t port = get_port_number(nic);
        Image out;
        std::vector<std::uint8_t> p(wire::kReadObjBytes, 0);
        for (std::uint32_t offset = 0;;) {
            std::fill(p.begin(), p.end(), 0);
            le::put_u32(p, wire::kReadObjLength, wire::kObjChunkMax);
            le::put_u32(p, wire::kReadObjOffset, offset);
            le::put_text(p, wire::kReadObjName, wire::kObjNameBytes, wire::kObjFirmware);
            if (ioctl_common_read_object_v1(port, p, wire::kReadObjBytes, 0, 0,
                                            wire::kProtocolNic) != 0)
                return out;
            std::uint32_t n = le::u32(p, wire::kReadObjLength) & wire::kObjLengthMask;
            out.insert(out.end(), p.begin() + wire::kReadObjData,
                       p.begin() + wire::kReadObjData + n);
            offset += n;
            if (n == 0 || (p[wire::kReadObjEofByte] & wire::kReadObjEofFlag)) return out;
        }
    }
};

TEST_F(TamrinUpdate, ObjectStreamResumesWhereTheFirmwareStopped) {
    open("two_adapters.json", {"set /adapters/1/maintenance {\"object_write_max\": 10000}"});
    Image f = image_gen::Tamrin{.body = 70000, .swapped = true}.build();
    write_host(kImage, f);
    auto r = run(kTamrin, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.status, 0u) << r.message;
    EXPECT_EQ(r.code, st::kFirmwareUpdated);
    EXPECT_EQ(object(), f);
}

TEST_F(TamrinUpdate, OnlyTheLengthBitsOfTheAnswerCountAndTheyMustFitTheChunk) {
    Image f = image_gen::Tamrin{.body = 70000}.build();
    struct Case {
        const char* what;
        const char* maintenance;
        std::uint32_t status, code;
    } cases[] = {
        // The firmware's flags above the length: the stream still resumes
        // at the bytes taken.
        {"flags above a short length", R"({"object_write_max":10000,"object_answer_flags":129})", 0,
         st::kFirmwareUpdated},
        {"nothing written", R"({"object_claim":0})", st::kFailed, st::kFlashFailed},
        {"more than the chunk", R"({"object_claim":32769})", st::kFailed, st::kFlashFailed},
    };
    for (const Case& c : cases) {
        if (emu.pid > 0) {
            TearDown();
            emu.stop();
        }
        open("two_adapters.json", {std::string("set /adapters/1/maintenance ") + c.maintenance});
        write_host(kImage, f);
        auto r = run(kTamrin, "UpgradeFlashROM", {kImage});
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
        if (c.status == 0) {
            EXPECT_EQ(object(), f) << c.what;
        } else {
            EXPECT_TRUE(object().empty()) << c.what;
        }
    }
}

TEST_F(TamrinUpdate, ObjectFileThatFailsItsChecksIsNotSent) {
    open("two_adapters.json");
    write_host(kImage, image_gen::Tamrin{.one_magic = true}.build());
    auto r = run(kTamrin, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.code, st::kInvalidObjFile);
    EXPECT_TRUE(object().empty());
}

TEST_F(TamrinUpdate, AFailedObjectWriteFailsTheUpdate) {
    // The firmware refuses the first chunk: nothing is reported as done.
    open("two_adapters.json",
         {"set /adapters/1/maintenance {\"object_write_max\": 0}", "force 1 172 1 0"});
    write_host(kImage, image_gen::Tamrin{}.build());
    auto r = run(kTamrin, "UpgradeFlashROM", {kImage});
    EXPECT_EQ(r.status, st::kFailed);
    EXPECT_EQ(r.code, st::kFlashFailed);
}

} // namespace
