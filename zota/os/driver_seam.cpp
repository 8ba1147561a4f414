#include "zota/os/driver_seam.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "zota/os/wire/seam_wire.h"

namespace zx::os {
namespace {

// The real drivers: device nodes under the host root and ioctl(2).
class DeviceDriver final : public Driver {
  public:
    int open_node(std::string_view node) override {
        return ::open(host_path(node).c_str(), O_RDWR | O_CLOEXEC);
    }
    void close_node(int handle) override {
        if (handle >= 0)
            ::close(handle);
    }
    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override {
        int r = ::ioctl(handle, number, buffer.data());
        *err = r < 0 ? errno : 0;
        return r;
    }
};

// The adapter emulator: one socket connection per opened node.
class EmulatorDriver final : public Driver {
  public:
    int open_node(std::string_view node) override {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return -1;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = emulator_socket_path();
        if (path.size() >= sizeof(addr.sun_path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            errno = ENODEV;
            return -1;
        }
        std::vector<std::uint8_t> body(wire::kReqText + node.size());
        body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Open);
        std::memcpy(body.data() + wire::kReqText, node.data(), node.size());
        std::vector<std::uint8_t> reply;
        int err = 0;
        if (exchange(fd.get(), body, reply, &err) < 0) {
            errno = err;
            return -1;
        }
        return fd.release();
    }

    void close_node(int handle) override {
        if (handle >= 0)
            ::close(handle);
    }

    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override {
        std::vector<std::uint8_t> body(wire::kReqIoctlData + buffer.size());
        body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Ioctl);
        le::put_u32(body, wire::kReqRequest, static_cast<std::uint32_t>(number));
        std::copy(buffer.begin(), buffer.end(), body.begin() + wire::kReqIoctlData);
        std::vector<std::uint8_t> reply;
        int r = exchange(handle, body, reply, err);
        std::span<const std::uint8_t> data(reply.data() + wire::kRepData,
                                           reply.size() - wire::kRepData);
        if (number == wire::kReqNicPciConfig && buffer.size() >= wire::kPciConfReqBytes) {
            // The configuration read hands the driver an address to fill; over
            // the socket the bytes come back behind the record instead.
            return r < 0 ? r : deliver_config_read(buffer, data, err);
        }
        if (data.size() == buffer.size()) {
            std::copy(data.begin(), data.end(), buffer.begin());
            return r;
        }
        if (r >= 0)
            *err = EPROTO;
        return -1;
    }

  private:
    // One request/reply round trip. Returns the driver result; a broken
    // connection reads as an I/O error of the device.
    static int exchange(int fd, std::span<const std::uint8_t> body,
                        std::vector<std::uint8_t>& reply, int* err) {
        if (!wire::send_frame(fd, body) ||
            wire::recv_frame(fd, reply, wire::kMaxFrameBody) != wire::FrameRead::Ok ||
            reply.size() < wire::kRepData) {
            reply.assign(wire::kRepData, 0);
            *err = EIO;
            return -1;
        }
        auto r = static_cast<std::int32_t>(le::u32(reply, wire::kRepResult));
        *err = r < 0 ? static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno)) : 0;
        return r;
    }

    static int deliver_config_read(std::span<std::uint8_t> record,
                                   std::span<const std::uint8_t> data, int* err) {
        std::uint32_t want = le::u32(record, wire::kPciConfDataLength);
        if (data.size() != wire::kPciConfReqBytes + want) {
            *err = EPROTO;
            return -1;
        }
        auto addr = static_cast<std::uintptr_t>(le::u64(record, wire::kPciConfDataAddr));
        if (want > 0 && addr == 0) {
            *err = EFAULT;
            return -1;
        }
        if (want > 0)
            std::memcpy(reinterpret_cast<void*>(addr), data.data() + wire::kPciConfReqBytes,
                        want);
        return 0;
    }
};

std::atomic<Driver*> installed{nullptr};

} // namespace

Driver& driver() {
    if (Driver* d = installed.load())
        return *d;
    static DeviceDriver device;
    static EmulatorDriver emulator;
    if (driver_kind() == DriverKind::Emulator)
        return emulator;
    return device;
}

void set_driver(Driver* d) { installed.store(d); }

} // namespace zx::os
