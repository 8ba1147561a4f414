#include "emulator/server.h"

#include "common/le.h"
#include "zota/os/wire/seam_wire.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>

namespace kxemu {

namespace wire = zota::wire;

zota::UniqueFd listen_on(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        throw std::runtime_error("socket path too long: " + path);
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) throw std::runtime_error(path + " exists and is not a socket");
        ::unlink(path.c_str());
    }
    zota::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Only the owner may talk to the adapters: the socket never exists with
    // wider permissions, not even between bind and chmod.
    mode_t old = ::umask(0077);
    int rc = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 64) != 0)
        throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
    return fd;
}

void serve_connection(int fd, Firmware& fw) {
    std::optional<Node> node;
    std::vector<std::uint8_t> body;
    auto reply = [&](std::int32_t result, std::int32_t err, std::span<const std::uint8_t> data) {
        return wire::send_frame(fd, wire::reply_body(result, err, data));
    };
    for (;;) {
        switch (wire::recv_frame(fd, body, wire::kMaxFrameBody)) {
        case wire::FrameRead::Closed:
            return;
        case wire::FrameRead::TooLarge:
            // The rest of the frame cannot be skipped safely; answer and hang up.
            reply(-1, EMSGSIZE, {});
            return;
        case wire::FrameRead::Ok:
            break;
        }
        if (body.empty()) {
            if (!reply(-1, EINVAL, {})) return;
            continue;
        }
        auto kind = static_cast<wire::FrameKind>(body[wire::kReqKind]);
        bool ok = true;
        if (kind == wire::FrameKind::Open) {
            std::string path(body.begin() + wire::kReqText, body.end());
            int err = 0;
            if (node)
                ok = reply(-1, EBUSY, {});
            else if ((node = fw.open_node(path, &err)))
                ok = reply(0, 0, {});
            else
                ok = reply(-1, err, {});
        } else if (kind == wire::FrameKind::Ioctl) {
            if (!node || body.size() < wire::kReqIoctlData) {
                ok = reply(-1, node ? EINVAL : EBADF, {});
            } else {
                std::uint32_t number = zota::le::u32(body, wire::kReqRequest);
                std::vector<std::uint8_t> buf(body.begin() + wire::kReqIoctlData, body.end());
                Answer a = fw.request(*node, number, std::move(buf));
                ok = reply(a.result, a.err, a.data);
            }
        } else if (kind == wire::FrameKind::Control) {
            std::string text = fw.control(
                std::string_view(reinterpret_cast<const char*>(body.data()) + wire::kReqText,
                                 body.size() - wire::kReqText));
            ok = reply(0, 0,
                       std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        } else {
            ok = reply(-1, EINVAL, {});
        }
        if (!ok) return;
    }
}

namespace {

// Says why a connection is not served and hangs up. The answer is queued
// before the close, so a client that has not sent yet still reads it. It
// allocates nothing, so it can answer when memory has run out.
void refuse(int fd, int err) {
    std::array<std::uint8_t, wire::kFramePrefix + wire::kRepData> frame{};
    const std::span<std::uint8_t> body = std::span(frame).subspan(wire::kFramePrefix);
    zota::le::put_u32(frame, wire::kFrameLength, static_cast<std::uint32_t>(body.size()));
    zota::le::put_u32(body, wire::kRepResult, static_cast<std::uint32_t>(-1));
    zota::le::put_u32(body, wire::kRepErrno, static_cast<std::uint32_t>(err));
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
}

// Waits longer each time in a row that the process runs out of a resource,
// so a full descriptor table does not turn the accept loop into a spin.
class Backoff {
  public:
    void wait(const char* why) {
        if (delay_ == kFirst) std::fprintf(stderr, "kxemu: %s; new clients wait\n", why);
        std::this_thread::sleep_for(delay_);
        delay_ = std::min(delay_ * 2, kLast);
    }
    void reset() { delay_ = kFirst; }

  private:
    static constexpr std::chrono::milliseconds kFirst{10};
    static constexpr std::chrono::milliseconds kLast{1000};
    std::chrono::milliseconds delay_ = kFirst;
};

} // namespace

void serve(int listen_fd, Firmware& fw, std::size_t max_clients) {
    // Shared with the connection threads, which may outlive this loop.
    auto clients = std::make_shared<std::atomic<std::size_t>>(0);
    Backoff backoff;
    for (;;) {
        zota::UniqueFd conn(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                backoff.wait(std::strerror(errno));
                continue;
            }
            return;
        }
        backoff.reset();
        if (clients->load() >= max_clients) {
            refuse(conn.get(), EBUSY);
            continue;
        }
        ++*clients;
        try {
            std::thread([fd = conn.get(), &fw, clients] {
                {
                    zota::UniqueFd owned(fd);
                    try {
                        serve_connection(owned.get(), fw);
                    } catch (const std::bad_alloc&) {
                        // Out of memory for this client: it is told so, and
                        // the daemon serves the others.
                        refuse(owned.get(), ENOMEM);
                    }
                }
                --*clients;
            }).detach();
            conn.release(); // the thread owns it now
        } catch (const std::system_error& e) {
            // No thread to serve it: refuse this one and let the others go on.
            --*clients;
            refuse(conn.get(), EAGAIN);
            backoff.wait(e.what());
        }
    }
}

} // namespace kxemu
