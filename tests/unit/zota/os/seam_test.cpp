// The emulator side of the driver seam: no exchange waits longer than the
// command's time-out class, and one that gives up leaves nothing behind.
#include "common/unique_fd.h"
#include "test_env.h"
#include "zota/os/transport.h"
#include "zota/os/wire/seam_wire.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace wire = zota::wire;
using namespace std::chrono_literals;

namespace {

class EmulatorSeam : public ::testing::Test {
  protected:
    HostRoot root;
    void SetUp() override {
        ::setenv("ZOTA_DRIVER", "emulator", 1);
        zota::reload_settings();
    }
    void TearDown() override {
        ::unsetenv("ZOTA_DRIVER");
        zota::reload_settings();
    }
};

struct Pair {
    zota::UniqueFd library, emulator;
    Pair() {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        library.reset(sv[0]);
        emulator.reset(sv[1]);
    }
};

// Answers every request at once with a successful, empty answer.
void answer_all(int fd) {
    std::vector<std::uint8_t> body;
    while (wire::recv_frame(fd, body, wire::kMaxFrameBody) == wire::FrameRead::Ok) {
        std::vector<std::uint8_t> buf(body.begin() + wire::kReqIoctlData, body.end());
        wire::put_response(buf, {});
        if (!wire::send_frame(fd, wire::reply_body(0, 0, buf))) return;
    }
}

std::uint32_t shortest_class_command(std::uint32_t port) {
    std::uint8_t payload[8] = {};
    // Opcode 18 outside subsystem 2 has the shortest time-out class: 4 s.
    return IssueIOCTLWithPayLoad(port, 18, 11, sizeof payload, 16 + sizeof payload, payload,
                                 kDirectionRead, 0, 0);
}

TEST_F(EmulatorSeam, SilentEmulatorFailsTheCommandAsAnArmTimeoutAndFreesTheTransport) {
    Pair silent, live;
    zota_glob.port_instances[0] = static_cast<std::uint32_t>(silent.library.get());
    zota_glob.port_instances[1] = static_cast<std::uint32_t>(live.library.get());
    std::thread answering(answer_all, live.emulator.get());

    const auto start = std::chrono::steady_clock::now();
    std::uint32_t silent_status = 0;
    std::thread waiting([&] { silent_status = shortest_class_command(1); });
    std::this_thread::sleep_for(200ms); // the silent command holds the transport now
    // Another caller waits for the transport, but not for ever.
    EXPECT_EQ(shortest_class_command(2), 0u);
    const auto other_done = std::chrono::steady_clock::now() - start;
    waiting.join();
    const auto silent_done = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(silent_status, kZotaStatusArmTimeout);
    EXPECT_GE(silent_done, 4s);
    EXPECT_LT(silent_done, 20s);
    EXPECT_LT(other_done, 20s);

    // A late answer must never be read as the next command's: the handle
    // that gave up fails at once from now on.
    wire::send_frame(silent.emulator.get(), wire::reply_body(0, 0, {}));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(shortest_class_command(1), kZotaStatusArmTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);

    live.library.reset();
    answering.join();
    zota_glob = zota_glob_t{};
}

} // namespace
