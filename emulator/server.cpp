#include "emulator/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/le.h"
#include "zota/os/wire/seam_wire.h"

namespace kxemu {

namespace wire = zx::wire;

zx::UniqueFd listen_on(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path))
        throw std::runtime_error("socket path too long: " + path);
    for (std::size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(path + " exists and is not a socket");
        ::unlink(path.c_str());
    }
    zx::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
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
            if (!reply(-1, EINVAL, {}))
                return;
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
                std::uint32_t number = zx::le::u32(body, wire::kReqRequest);
                std::vector<std::uint8_t> buf(body.begin() + wire::kReqIoctlData, body.end());
                Answer a = fw.request(*node, number, std::move(buf));
                ok = reply(a.result, a.err, a.data);
            }
        } else if (kind == wire::FrameKind::Control) {
            std::string text = fw.control(std::string_view(
                reinterpret_cast<const char*>(body.data()) + wire::kReqText,
                body.size() - wire::kReqText));
            ok = reply(0, 0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       text.size()));
        } else {
            ok = reply(-1, EINVAL, {});
        }
        if (!ok)
            return;
    }
}

void serve(int listen_fd, Firmware& fw) {
    for (;;) {
        int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE)
                continue;
            return;
        }
        std::thread([c, &fw] {
            zx::UniqueFd owned(c);
            serve_connection(owned.get(), fw);
        }).detach();
    }
}

} // namespace kxemu
