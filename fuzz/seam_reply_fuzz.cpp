// What the library does with the emulator's answers: the input's first three
// bytes pick the request (and a command's opcode and subsystem), the rest is
// the byte stream the emulator sends back. The requests go through the real
// seam and, for commands, the real transport with its status mapping, as a
// two-step read does (size query, then the read).
#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "fuzz/common.h"
#include "zota/os/driver_seam.h"
#include "zota/os/glob.h"
#include "zota/os/transport.h"
#include "zota/os/wire/driver_wire.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sys/socket.h>
#include <vector>

namespace wire = zota::wire;

namespace {

constexpr std::size_t kModeAt = 0;
constexpr std::size_t kOpcodeAt = 1;
constexpr std::size_t kSubsystemAt = 2;
constexpr std::size_t kReplyAt = 3;

enum Mode : std::uint8_t { kTwoStepRead, kDirectRequest, kConfigRead, kModes };

void two_step_read(std::uint8_t opcode, std::uint8_t subsystem) {
    std::array<std::uint8_t, 64> payload{};
    std::uint16_t size = 0;
    if (GetIOCTLPayLoadSize(1, opcode, subsystem, payload.size(), payload.size() + 16,
                            payload.data(), &size, 0, 0) != 0)
        return;
    std::vector<std::uint8_t> answer(size);
    IssueIOCTLWithPayLoad(1, opcode, subsystem, size, size + 16, answer.data(), kDirectionRead, 0,
                          0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::private_host_root();
    ::setenv("ZOTA_DRIVER", "emulator", 1);
    zota::reload_settings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kReplyAt) return 0;
    std::span<const std::uint8_t> in(data, size);
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    zota::UniqueFd library(sv[0]), emulator(sv[1]);
    // The whole answer is there before the library asks, and nothing more
    // comes: a short answer ends at once instead of at the deadline.
    auto reply = in.subspan(kReplyAt);
    if (!reply.empty() && ::send(emulator.get(), reply.data(), reply.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(reply.size()))
        std::abort();
    ::shutdown(emulator.get(), SHUT_WR);

    zota_glob = zota_glob_t{};
    zota_glob.port_instances[0] = static_cast<std::uint32_t>(library.get());
    int err = 0;
    switch (zota::le::u8(in, kModeAt) % kModes) {
    case kTwoStepRead:
        two_step_read(zota::le::u8(in, kOpcodeAt), zota::le::u8(in, kSubsystemAt));
        break;
    case kDirectRequest: {
        std::array<std::uint8_t, 32> name{};
        zota::os::driver().request(library.get(), wire::kReqIscsiAdapterName, name, &err);
        break;
    }
    case kConfigRead: {
        std::array<std::uint8_t, 64> into{};
        std::array<std::uint8_t, wire::kPciConfReqBytes> record{};
        zota::le::put_u32(record, wire::kPciConfDataLength,
                          zota::le::u8(in, kOpcodeAt) % (into.size() + 1));
        zota::le::put_u64(record, wire::kPciConfDataAddr, reinterpret_cast<std::uintptr_t>(&into));
        zota::os::driver().request(library.get(), wire::kReqNicPciConfig, record, &err);
        break;
    }
    }
    zota_glob = zota_glob_t{};
    return 0;
}
