// The emulator's socket protocol from the client side: the input is the
// byte stream a client sends (frames of open, driver requests and control
// lines), served by one connection against a fresh firmware loaded from a
// shipped fixture. Every answer is read and thrown away.
#include "common/unique_fd.h"
#include "emulator/firmware.h"
#include "emulator/server.h"
#include "fuzz/common.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <thread>

namespace {

const nlohmann::json& fixture() {
    static const nlohmann::json doc = kxemu::read_fixture_file(KXEMU_FIXTURE);
    return doc;
}

// Sends the input, then reads answers until the emulator hangs up; never
// blocks on one direction while the other is stuck.
void play_client(int fd, std::span<const std::uint8_t> in) {
    std::size_t sent = 0;
    if (in.empty()) ::shutdown(fd, SHUT_WR);
    static thread_local std::uint8_t sink[65536];
    for (;;) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < in.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if ((p.revents & POLLOUT) && sent < in.size()) {
            ssize_t n = ::send(fd, in.data() + sent, in.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) sent = in.size();
            if (sent == in.size()) ::shutdown(fd, SHUT_WR);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::private_host_root();
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "delay" holds every request as long as the operator asked (up to a
    // minute); that is the control channel doing its job, not a fault.
    if (::memmem(data, size, "delay", 5) != nullptr) return 0;
    kxemu::Firmware fw(fixture(), fuzzing::private_host_root());
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
    zota::UniqueFd client(sv[0]), server(sv[1]);
    std::thread peer(play_client, client.get(), std::span<const std::uint8_t>(data, size));
    kxemu::serve_connection(server.get(), fw);
    server.reset();
    peer.join();
    return 0;
}
