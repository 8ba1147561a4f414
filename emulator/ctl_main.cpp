// kxemu-ctl: sends one control command to a running emulator.
//
//   kxemu-ctl [--socket PATH] COMMAND [ARGS...]     (kxemu-ctl help lists them)
//
// Exits 0 when the emulator answers "ok", 1 when it refuses or cannot be
// reached, 2 on a usage error (its own or one the emulator reports).
#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "zota/os/wire/seam_wire.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace wire = zota::wire;

namespace {

constexpr const char* kUsage =
    "usage: kxemu-ctl [--socket PATH] COMMAND [ARGS...]\n"
    "Sends one control command to a running adapter emulator and prints its answer.\n"
    "  --socket PATH  the emulator's socket (default: ZOTA_EMULATOR_SOCKET, or\n"
    "                 var/run/kxemu.sock under ZOTA_HOST_ROOT)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\"kxemu-ctl help\" lists the commands the emulator understands.\n"
    "Exit status: 0 answered ok, 1 refused or unreachable, 2 usage error.\n";

constexpr int kExitRefused = 1;
constexpr int kExitUsage = 2;

int usage_error(const std::string& why) {
    std::fprintf(stderr, "kxemu-ctl: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

// The emulator's answers to a command it cannot parse.
bool is_usage_answer(std::string_view text) {
    return text.rfind("error usage:", 0) == 0 || text.rfind("error unknown command", 0) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string socket_path = zota::emulator_socket_path();
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("kxemu-ctl " RAVADE_VERSION_TEXT);
            return 0;
        }
        if (a != "--socket") return usage_error("unknown option \"" + std::string(a) + "\"");
        if (i + 1 >= argc) return usage_error("--socket needs a path");
        socket_path = argv[++i];
    }
    if (i >= argc) return usage_error("no command given");
    std::string line;
    for (; i < argc; ++i)
        line += (line.empty() ? "" : " ") + std::string(argv[i]);

    sockaddr_un addr{};
    zota::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || socket_path.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "kxemu-ctl: bad socket %s\n", socket_path.c_str());
        return kExitRefused;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::fprintf(stderr, "kxemu-ctl: cannot reach %s: %s\n", socket_path.c_str(),
                     std::strerror(errno));
        return kExitRefused;
    }
    std::vector<std::uint8_t> body(wire::kReqText + line.size());
    body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Control);
    std::memcpy(body.data() + wire::kReqText, line.data(), line.size());
    std::vector<std::uint8_t> reply;
    if (!wire::send_frame(fd.get(), body) ||
        wire::recv_frame(fd.get(), reply, wire::kMaxFrameBody) != wire::FrameRead::Ok ||
        reply.size() < wire::kRepData) {
        std::fprintf(stderr, "kxemu-ctl: no answer from %s\n", socket_path.c_str());
        return kExitRefused;
    }
    std::string text(reply.begin() + wire::kRepData, reply.end());
    if (is_usage_answer(text)) {
        std::fprintf(stderr, "kxemu-ctl: %s", text.c_str());
        return kExitUsage;
    }
    std::fputs(text.c_str(), stdout);
    return text.rfind("ok", 0) == 0 ? 0 : kExitRefused;
}
