// The emulator under abuse: fixtures nested or sized to exhaust it, flash
// writes without end, more clients than it serves, no descriptors or no
// threads left. It refuses or waits, stays bounded, and keeps serving.
#include "common/le.h"
#include "common/unique_fd.h"
#include "emulator/fixture.h"
#include "emulator/flash_store.h"
#include "kxemu_harness.h"
#include "zota/os/commands.h"
#include "zota/os/driver_seam.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/flash_wire.h"
#include "zota/os/wire/seam_wire.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace wire = zota::wire;
namespace le = zota::le;
using namespace std::chrono_literals;

namespace {

using kxemu_test::connect_to;

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string refusal(const std::string& text) {
    try {
        kxemu::parse_fixture(kxemu::parse_fixture_text(text, "fixture"));
    } catch (const kxemu::FixtureError& e) {
        return e.what();
    }
    return "";
}

TEST(EmulatorFixtureBounds, NestingAndFreeFormSizeAreBoundedAtLoad) {
    // The comment sits at level 2: 31 arrays make 32 levels, the most a
    // fixture may nest.
    EXPECT_EQ(refusal("{\"comment\":" + nested(31) + "}"), "");
    EXPECT_NE(refusal("{\"comment\":" + nested(32) + "}").find("nests deeper than 32"),
              std::string::npos);
    EXPECT_NE(refusal("{\"comment\":" + nested(100000) + "}").find("nests deeper"),
              std::string::npos);
    EXPECT_NE(refusal("{\"comment\":\"" + std::string(70000, 'x') + "\"}").find("$.comment"),
              std::string::npos);
    // A number past what a double holds is refused like any unreadable text.
    EXPECT_NE(refusal("{\"comment\":[1e999]}").find("number overflow"), std::string::npos);
    // A value built in memory, as a live change can build one, is judged too.
    nlohmann::json deep = 1;
    for (int i = 0; i < 40; ++i)
        deep = nlohmann::json::array({std::move(deep)});
    EXPECT_THROW(kxemu::parse_fixture(nlohmann::json{{"comment", deep}}), kxemu::FixtureError);

    // The fixture that used to start and then overflow the stack on dump.
    char tmpl[] = "/tmp/kxemu-deep-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/deep.json") << "{\"adapters\":[],\"comment\":" << nested(100000) << "}";
    EXPECT_EQ(kxemu_test::run({KXEMU_PATH, "--fixture", dir + "/deep.json", "--socket",
                               dir + "/s.sock", "--host-root", dir},
                              dir + "/err.txt"),
              1);
    std::stringstream err;
    err << std::ifstream(dir + "/err.txt").rdbuf();
    EXPECT_NE(err.str().find("nests deeper"), std::string::npos) << err.str();
    std::filesystem::remove_all(dir);
}

// One flash command payload: a chunk of `length` bytes of one flash type.
std::vector<std::uint8_t> chunk(std::uint32_t type, std::uint32_t length, bool last) {
    std::vector<std::uint8_t> p(wire::kFlashData + length, 0xA5);
    le::put_u32(p, wire::kFlashOperation, wire::flash_operation(type, last));
    le::put_u32(p, wire::kFlashType, type);
    le::put_u32(p, wire::kFlashLength, length);
    le::put_u32(p, wire::kFlashZero, 0);
    return p;
}

// Writes one whole component in chunks; the status of the last chunk sent.
std::uint8_t write_component(kxemu::FlashStore& flash, std::uint32_t type, std::uint32_t size) {
    const std::uint32_t step = wire::flash_chunk_max(type);
    for (std::uint32_t done = 0; done < size; done += step) {
        std::uint32_t n = std::min(step, size - done);
        auto p = chunk(type, n, done + n == size);
        if (std::uint8_t s = flash.write(0, p); s != 0) return s;
    }
    return 0;
}

TEST(EmulatorFlashStore, OnlyKnownTypesAndBoundedPerAdapter) {
    kxemu::FlashStore flash;
    // Three thousand made-up flash types used to keep a component each.
    for (std::uint32_t type = 1000; type < 4000; ++type) {
        auto p = chunk(type, 1024, true);
        ASSERT_EQ(flash.write(0, p), kxemu::kFlashBadParameter) << type;
    }
    EXPECT_EQ(flash.bytes(0), 0u);

    // One component may not outgrow the largest an image holds; what was
    // staged for it is dropped.
    EXPECT_EQ(write_component(flash, 0, wire::kFlashComponentMax), 0);
    auto save = chunk(1, wire::kFlashChunkMax, false);
    for (std::uint32_t i = 0; i < wire::kFlashComponentMax / wire::kFlashChunkMax; ++i)
        ASSERT_EQ(flash.write(0, save), 0);
    EXPECT_EQ(flash.write(0, save), kxemu::kFlashBadParameter);
    EXPECT_EQ(flash.bytes(0), std::size_t{wire::kFlashComponentMax});

    // Rewriting every known type with its largest component stays bounded.
    for (int round = 0; round < 2; ++round)
        for (std::uint32_t type : wire::kFlashTypes)
            write_component(flash, type, wire::kFlashComponentMax);
    EXPECT_LE(flash.bytes(0), std::size_t{16} << 20);
    EXPECT_EQ(flash.bytes(1), 0u);
    flash.clear();
    EXPECT_EQ(flash.bytes(0), 0u);
}

TEST(EmulatorLiveChanges, BoundedLikeTheFixtureAndResetErasesTheFlash) {
    kxemu_test::Kxemu emu;
    ASSERT_TRUE(emu.start("two_adapters.json"));
    ASSERT_EQ(emu.ctl("set /comment [0,1]"), 0);
    // This index used to grow the emulator by 160 MB for good.
    EXPECT_NE(emu.ctl("set /comment/10000000 1"), 0);
    EXPECT_NE(emu.ctl("set /comment " + nested(40)), 0);
    std::string long_pointer;
    for (int i = 0; i < 40; ++i)
        long_pointer += "/a";
    EXPECT_NE(emu.ctl("set " + long_pointer + " 1"), 0);
    EXPECT_EQ(emu.ctl("set /comment/1 [1,2]"), 0);
    EXPECT_EQ(emu.ctl("set /comment/5 1"), 0); // a short gap is still a fixture
    EXPECT_EQ(emu.ctl("dump"), 0);

    // What was burnt reads back until a reset erases the store.
    kxemu_test::Kxemu::enumerate();
    std::vector<std::uint8_t> request(wire::kUpgData + 64, 0x5A);
    le::put_u32(request, wire::kUpgMarker, wire::kUpgMarkerValid);
    le::put_u32(request, wire::kUpgFlashType, 1);
    le::put_u32(request, wire::kUpgLength, 64);
    ASSERT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi), 0u);
    auto first_word = [] {
        std::array<std::uint8_t, 24> q{};
        le::put_u32(q, wire::kCompOperation, wire::kCompOpRead);
        le::put_u32(q, wire::kCompFlashType, 1);
        le::put_u32(q, wire::kCompLength, 4);
        EXPECT_EQ(ioctl_get_flash_component_details(1, q, 0, 0, wire::kProtocolIscsi), 0u);
        return le::u32(q, wire::kCompAnswer);
    };
    EXPECT_EQ(first_word(), 0x5A5A5A5Au);
    ASSERT_EQ(emu.ctl("reset"), 0);
    EXPECT_EQ(first_word(), 0xFFFFFFFFu);
    // A flash type no image carries is refused by the firmware.
    le::put_u32(request, wire::kUpgFlashType, 77);
    EXPECT_EQ(ioctl_upgrade_flash(1, request, 0, 0, wire::kProtocolIscsi),
              kxemu::kFlashBadParameter);
}

// A command the emulator holds past its time-out class fails as a real
// device's would, and the same handle answers the next command once the
// emulator does.
TEST(EmulatorSeamDeadline, AHeldCommandFailsAtItsDeadlineAndTheHandleRecovers) {
    kxemu_test::Kxemu emu;
    ASSERT_TRUE(emu.start("two_adapters.json"));
    kxemu_test::Kxemu::enumerate();
    ASSERT_EQ(emu.ctl("delay 9000"), 0);
    std::uint8_t payload[8] = {};
    const auto start = std::chrono::steady_clock::now();
    // Opcode 18 outside subsystem 2: the shortest class, 4 s.
    EXPECT_EQ(IssueIOCTLWithPayLoad(1, 18, 11, sizeof payload, 16 + sizeof payload, payload,
                                    kDirectionRead, 0, 0),
              kZotaStatusArmTimeout);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 9s);
    ASSERT_EQ(emu.ctl("delay 0"), 0);
    std::uint8_t attrs[540] = {};
    EXPECT_EQ(ioctl_fetch_controller_attribs(1, attrs, 0, 0, wire::kProtocolIscsi), 0u);
    EXPECT_EQ(attrs[wire::kAttrPciBus], 3);
}

// Opens a raw connection on the first iSCSI node; the open's answer.
struct Client {
    zota::UniqueFd fd;
    std::int32_t result = 0, err = 0;
    explicit Client(const std::string& socket) : fd(connect_to(socket)) {
        std::vector<std::uint8_t> open = {static_cast<std::uint8_t>(wire::FrameKind::Open)};
        std::string node = std::string(wire::kIscsiNodePrefix) + "0";
        open.insert(open.end(), node.begin(), node.end());
        std::vector<std::uint8_t> reply;
        auto deadline = wire::Clock::now() + 5s;
        // A refused client may find the emulator gone before it sends; the
        // answer was queued before the hang-up and is read all the same.
        if (fd) wire::send_frame(fd.get(), open, deadline);
        if (!fd ||
            wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody, deadline) !=
                wire::FrameRead::Ok ||
            reply.size() < wire::kRepData) {
            result = -2; // no answer at all
            return;
        }
        result = static_cast<std::int32_t>(le::u32(reply, wire::kRepResult));
        err = static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno));
    }
};

// A client that is served, once the emulator has let go of earlier ones
// (the start-up probe's connection may still be counted for a moment).
Client served_client(const std::string& socket) {
    for (auto until = std::chrono::steady_clock::now() + 5s;; std::this_thread::sleep_for(20ms)) {
        Client c(socket);
        if (c.result == 0 || std::chrono::steady_clock::now() > until) return c;
    }
}

bool served_again(const std::string& socket) {
    return served_client(socket).result == 0;
}

bool alive(pid_t pid) {
    return ::waitpid(pid, nullptr, WNOHANG) == 0;
}

class EmulatorLimits : public ::testing::Test {
  protected:
    kxemu_test::Kxemu emu;
    // Sets the emulator's soft limit (the hard one stays, so it can be
    // raised again); the soft limit it had.
    rlim_t SetRlimit(int resource, rlim_t value) {
        auto r = static_cast<__rlimit_resource>(resource);
        rlimit old{};
        EXPECT_EQ(::prlimit(emu.pid, r, nullptr, &old), 0);
        rlimit limit{value, old.rlim_max};
        EXPECT_EQ(::prlimit(emu.pid, r, &limit, nullptr), 0);
        return old.rlim_cur;
    }
};

TEST_F(EmulatorLimits, ClientsPastTheLimitAreRefusedWithAnAnswer) {
    ASSERT_TRUE(emu.start("two_adapters.json", {"--max-clients", "2"}));
    Client a = served_client(emu.socket);
    Client b = served_client(emu.socket);
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    Client c(emu.socket);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.err, EBUSY);
    // The library sees the device as busy, not as a hang or a broken socket.
    errno = 0;
    EXPECT_EQ(zota::os::driver().open_node(std::string(wire::kIscsiNodePrefix) + "0"), -1);
    EXPECT_EQ(errno, EBUSY);
    a.fd.reset();
    EXPECT_TRUE(served_again(emu.socket));
    EXPECT_EQ(kxemu_test::run({KXEMU_PATH, "--fixture", "x", "--max-clients", "0"}), 2);
}

// Clock ticks the process has spent on a processor so far.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stol(f);
        if (i == 15) {
            stime = std::stol(f);
            break;
        }
    }
    return utime + stime;
}

TEST_F(EmulatorLimits, OutOfDescriptorsWaitsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer runtime in the emulator opens files of its own (its
    // memory map, when a thread starts): at the edge of the descriptor limit
    // it stops the process before our code sees EMFILE.
    GTEST_SKIP() << "a sanitizer runtime needs descriptors of its own";
#endif
    ASSERT_TRUE(emu.start("two_adapters.json"));
    std::size_t open = 0;
    for ([[maybe_unused]] auto& e :
         std::filesystem::directory_iterator("/proc/" + std::to_string(emu.pid) + "/fd"))
        ++open;
    const rlim_t files = SetRlimit(RLIMIT_NOFILE, open + 1);
    Client held = served_client(emu.socket);
    ASSERT_EQ(held.result, 0);
    // These wait in the listen queue while the emulator has no descriptor.
    std::vector<zota::UniqueFd> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.emplace_back(connect_to(emu.socket));
    std::this_thread::sleep_for(300ms);
    const long before = cpu_ticks(emu.pid);
    std::this_thread::sleep_for(1s);
    // A spinning accept loop burns a whole second of processor here.
    EXPECT_LT(cpu_ticks(emu.pid) - before, ::sysconf(_SC_CLK_TCK) / 4);
    EXPECT_TRUE(alive(emu.pid));
    SetRlimit(RLIMIT_NOFILE, files);
    held.fd.reset();
    waiting.clear();
    EXPECT_TRUE(served_again(emu.socket));
}

TEST_F(EmulatorLimits, AThreadThatCannotStartRefusesOneClientAndTheDaemonGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer runtime needs address space of its own";
#endif
    ASSERT_TRUE(emu.start("two_adapters.json"));
    const std::string proc = "/proc/" + std::to_string(emu.pid);
    const auto vm_size_kib = [&] {
        std::ifstream status(proc + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
        return 0ul;
    };
    // A thread that has ended leaves its stack in the C library's cache, and
    // the next thread takes it without asking for address space; when and
    // whether that happens is the C library's affair. A client whose thread
    // did start stays connected, so its stack stays in use, and the next try
    // needs new room: only the cached stacks of ended threads can do that.
    std::vector<std::unique_ptr<Client>> started;
    std::unique_ptr<Client> refused;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::size_t vm_kib = vm_size_kib();
        ASSERT_GT(vm_kib, 0u);
        // Room for a little heap, not for another thread's stack.
        const rlim_t space = SetRlimit(RLIMIT_AS, vm_kib * 1024 + (2u << 20));
        auto client = std::make_unique<Client>(emu.socket);
        SetRlimit(RLIMIT_AS, space);
        if (client->result != 0) {
            refused = std::move(client);
            break;
        }
        started.push_back(std::move(client));
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->result, -1);
    // No thread for it (EAGAIN), or a thread without the memory to serve it.
    EXPECT_TRUE(refused->err == EAGAIN || refused->err == ENOMEM) << refused->err;
    EXPECT_TRUE(alive(emu.pid));
    EXPECT_TRUE(served_again(emu.socket));
}

} // namespace
