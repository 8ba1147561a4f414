// kxemu-ctl: sends one control command to a running emulator.
//
//   kxemu-ctl [--socket PATH] COMMAND [ARGS...]     (kxemu-ctl help lists them)
//
// Exits 0 when the emulator answers "ok", 1 otherwise.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "zota/os/wire/seam_wire.h"

namespace wire = zx::wire;

int main(int argc, char** argv) {
    std::string socket_path = zx::emulator_socket_path();
    int i = 1;
    if (argc > 2 && std::strcmp(argv[1], "--socket") == 0) {
        socket_path = argv[2];
        i = 3;
    }
    std::string line;
    for (; i < argc; ++i)
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    if (line.empty())
        line = "help";

    sockaddr_un addr{};
    zx::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || socket_path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "kxemu-ctl: bad socket %s\n", socket_path.c_str());
        return 1;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "kxemu-ctl: cannot reach %s: %s\n", socket_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::vector<std::uint8_t> body(wire::kReqText + line.size());
    body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Control);
    std::memcpy(body.data() + wire::kReqText, line.data(), line.size());
    std::vector<std::uint8_t> reply;
    if (!wire::send_frame(fd.get(), body) ||
        wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody) != wire::FrameRead::Ok ||
        reply.size() < wire::kRepData) {
        std::fprintf(stderr, "kxemu-ctl: no answer from %s\n", socket_path.c_str());
        return 1;
    }
    std::string text(reply.begin() + wire::kRepData, reply.end());
    std::fputs(text.c_str(), stdout);
    return text.rfind("ok", 0) == 0 ? 0 : 1;
}
