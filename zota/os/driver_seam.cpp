#include "zota/os/driver_seam.h"

#include "common/le.h"
#include "common/settings.h"
#include "common/unique_fd.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/seam_wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace zota::os {
namespace {

// The real drivers: device nodes under the host root and ioctl(2).
class DeviceDriver final : public Driver {
  public:
    int open_node(std::string_view node) override {
        return ::open(host_path(node).c_str(), O_RDWR | O_CLOEXEC);
    }
    void close_node(int handle) override {
        if (handle >= 0) ::close(handle);
    }
    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override {
        int r = ::ioctl(handle, number, buffer.data());
        *err = r < 0 ? errno : 0;
        return r;
    }
};

// How long the seam waits for the emulator. A real driver gives up on a
// command after the header's Timeout (seconds) and fails the request; the
// seam waits that long and a little more for the transfer itself. Requests
// that carry no command, and opening a node, are quick on any driver.
constexpr std::chrono::seconds kTransferMargin{2};
constexpr std::chrono::seconds kLongestCommand{120};
constexpr std::chrono::seconds kDirectRequest{10};
constexpr std::chrono::seconds kReconnect{2};

std::chrono::seconds request_time(unsigned long number, std::span<const std::uint8_t> buffer) {
    std::size_t header = 0;
    if (number == wire::kReqIscsiPassThrough)
        header = 0;
    else if (number == wire::kReqNicPassThrough)
        header = wire::kEnvCommand;
    else
        return kDirectRequest;
    if (buffer.size() < header + wire::kHeaderBytes) return kDirectRequest;
    // The class the transport wrote; a larger value than any class is not
    // a reason to wait longer.
    std::chrono::seconds timeout{le::u32(buffer, header + wire::kHdrTimeout)};
    return std::min(timeout, kLongestCommand) + kTransferMargin;
}

// The adapter emulator: one socket connection per opened node.
class EmulatorDriver final : public Driver {
  public:
    int open_node(std::string_view node) override {
        int err = 0;
        UniqueFd fd = connect_node(node, kDirectRequest, &err);
        if (!fd) {
            errno = err;
            return -1;
        }
        std::lock_guard lock(nodes_mutex_);
        nodes_[fd.get()] = std::string(node);
        return fd.release();
    }

    void close_node(int handle) override {
        if (handle < 0) return;
        {
            std::lock_guard lock(nodes_mutex_);
            nodes_.erase(handle);
        }
        ::close(handle);
    }

    int request(int handle, unsigned long number, std::span<std::uint8_t> buffer,
                int* err) override {
        std::vector<std::uint8_t> body(wire::kReqIoctlData + buffer.size());
        body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Ioctl);
        le::put_u32(body, wire::kReqRequest, static_cast<std::uint32_t>(number));
        std::copy(buffer.begin(), buffer.end(), body.begin() + wire::kReqIoctlData);
        std::vector<std::uint8_t> reply;
        // Room for the whole answer is taken before the request goes: memory
        // running out half-way through reading the answer would leave the
        // rest of it in the stream, to be read as the next request's.
        reply.reserve(wire::kRepData + answer_bytes(number, buffer));
        auto deadline = wire::Clock::now() + request_time(number, buffer);
        int r = 0;
        try {
            r = exchange(handle, body, reply, deadline, err);
        } catch (const std::bad_alloc&) {
            // An answer longer than its request's room: the stream is lost.
            resync(handle);
            throw;
        }
        if (r < 0 && *err == EIO && lost_sync(reply)) reconnect(handle);
        return deliver(number, buffer, r, reply, err);
    }

  private:
    // Connects and opens node; the connection, or none with *err set.
    static UniqueFd connect_node(std::string_view node, std::chrono::seconds time, int* err) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd) {
            *err = errno;
            return {};
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = emulator_socket_path();
        if (path.size() >= sizeof(addr.sun_path)) {
            *err = ENAMETOOLONG;
            return {};
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            *err = ENODEV;
            return {};
        }
        std::vector<std::uint8_t> body(wire::kReqText + node.size());
        body[wire::kReqKind] = static_cast<std::uint8_t>(wire::FrameKind::Open);
        std::memcpy(body.data() + wire::kReqText, node.data(), node.size());
        std::vector<std::uint8_t> reply;
        if (exchange(fd.get(), body, reply, wire::Clock::now() + time, err) < 0) return {};
        return fd;
    }

    // One request/reply round trip. Returns the driver result. A broken
    // connection, or no answer by the deadline, reads as an I/O error of the
    // device, the failure a real driver reports when the firmware does not
    // answer in time; reply is then empty.
    static int exchange(int fd, std::span<const std::uint8_t> body,
                        std::vector<std::uint8_t>& reply, wire::Clock::time_point deadline,
                        int* err) {
        // An emulator that hung up (a refused client) may have said why
        // before it did: its answer is read even when the send failed.
        bool sent = wire::send_frame(fd, body, deadline);
        auto got = wire::recv_frame(fd, reply, wire::kMaxFrameBody,
                                    sent ? deadline : std::min(deadline, wire::Clock::now()));
        if (got != wire::FrameRead::Ok || reply.size() < wire::kRepData) {
            reply.clear();
            *err = EIO;
            return -1;
        }
        auto r = static_cast<std::int32_t>(le::u32(reply, wire::kRepResult));
        *err = 0;
        if (r < 0) {
            *err = static_cast<std::int32_t>(le::u32(reply, wire::kRepErrno));
            if (*err <= 0) *err = EIO; // a failure must carry a reason
        }
        return r;
    }

    // An exchange that failed without an answer leaves the stream in an
    // unknown place: a late answer would be read as the next request's.
    static bool lost_sync(const std::vector<std::uint8_t>& reply) { return reply.empty(); }

    // Puts a fresh connection to the same node under the handle, so the
    // caller's handle keeps working once the emulator answers again. If that
    // fails too, the handle is shut down: every later request fails at once
    // instead of reading a stale answer.
    void reconnect(int handle) {
        std::string node;
        {
            std::lock_guard lock(nodes_mutex_);
            auto it = nodes_.find(handle);
            if (it == nodes_.end()) {
                ::shutdown(handle, SHUT_RDWR);
                return;
            }
            node = it->second;
        }
        int err = 0;
        UniqueFd fresh = connect_node(node, kReconnect, &err);
        if (!fresh || ::dup2(fresh.get(), handle) < 0) ::shutdown(handle, SHUT_RDWR);
    }

    // reconnect() where memory may be short: a handle that cannot be
    // connected again is shut down, never left out of step.
    void resync(int handle) noexcept {
        try {
            reconnect(handle);
        } catch (const std::bad_alloc&) {
            ::shutdown(handle, SHUT_RDWR);
        }
    }

    // The answer's data: the buffer as sent, or for the configuration read
    // its record and the bytes it asks for.
    static std::size_t answer_bytes(unsigned long number, std::span<const std::uint8_t> buffer) {
        if (number != wire::kReqNicPciConfig || buffer.size() < wire::kPciConfReqBytes)
            return buffer.size();
        return wire::kPciConfReqBytes +
               std::min<std::size_t>(le::u32(buffer, wire::kPciConfDataLength),
                                     wire::kMaxDriverBuffer);
    }

    // Copies the driver's buffer back into the caller's.
    static int deliver(unsigned long number, std::span<std::uint8_t> buffer, int r,
                       const std::vector<std::uint8_t>& reply, int* err) {
        if (reply.empty()) return r; // nothing came back: the buffer stays as it was sent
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
        if (r >= 0) *err = EPROTO;
        return -1;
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
            std::memcpy(reinterpret_cast<void*>(addr), data.data() + wire::kPciConfReqBytes, want);
        return 0;
    }

    // The node each open handle stands for, to reconnect it.
    std::mutex nodes_mutex_;
    std::unordered_map<int, std::string> nodes_;
};

// A ZOTA_DRIVER that names no driver: nothing opens, so start-up finds the
// driver unreachable and says which setting is at fault.
class NoDriver final : public Driver {
  public:
    int open_node(std::string_view) override {
        errno = EINVAL;
        return -1;
    }
    void close_node(int) override {}
    int request(int, unsigned long, std::span<std::uint8_t>, int* err) override {
        *err = EBADF;
        return -1;
    }
};

std::atomic<Driver*> installed{nullptr};

} // namespace

Driver& driver() {
    if (Driver* d = installed.load()) return *d;
    static DeviceDriver device;
    static EmulatorDriver emulator;
    static NoDriver none;
    if (driver_kind() == DriverKind::Emulator) return emulator;
    if (driver_kind() == DriverKind::Unknown) return none;
    return device;
}

void set_driver(Driver* d) {
    installed.store(d);
}

std::unique_lock<std::recursive_mutex> transport_lock() {
    static std::recursive_mutex m;
    return std::unique_lock(m);
}

} // namespace zota::os
