// Frames of the emulator socket: how a driver request travels when the
// adapter emulator stands in for the drivers.
//
//   client -> emulator: u32 body length, then the body:
//       u8 kind; kind Open: the device node path;
//                kind Ioctl: u32 request number, then the request's buffer;
//                kind Control: one control command line (text).
//   emulator -> client: u32 body length, then the body:
//       i32 result, i32 errno, then the buffer as the driver left it
//       (for Control: the reply text).
//
// One connection stands for one opened device node, exactly like a file
// descriptor on the real device. Shared by the library and the emulator.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/le.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

namespace zx::wire {

enum class FrameKind : std::uint8_t { Open = 1, Ioctl = 2, Control = 3 };

inline constexpr std::size_t kFrameLength = 0; // u32 prefix
inline constexpr std::size_t kFramePrefix = 4;
inline constexpr std::size_t kReqKind = 0;      // u8, body offsets from here
inline constexpr std::size_t kReqRequest = 1;   // u32 (Ioctl)
inline constexpr std::size_t kReqIoctlData = 5; // buffer (Ioctl)
inline constexpr std::size_t kReqText = 1;      // path or command line
inline constexpr std::size_t kRepResult = 0;    // i32
inline constexpr std::size_t kRepErrno = 4;     // i32
inline constexpr std::size_t kRepData = 8;

// Largest driver buffer accepted: a 64 KiB payload plus command header and
// NIC envelope. The Tamrin configuration read returns its data inline after
// its record, bounded by the configuration space.
inline constexpr std::size_t kMaxDriverBuffer = 65536 + kEnvelopeOverhead;
inline constexpr std::size_t kMaxFrameBody = kReqIoctlData + kMaxDriverBuffer;

inline bool write_all(int fd, std::span<const std::uint8_t> b) {
    std::size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool read_exact(int fd, std::span<std::uint8_t> b) {
    std::size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::recv(fd, b.data() + done, b.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends one frame: the length prefix, then the body.
inline bool send_frame(int fd, std::span<const std::uint8_t> body) {
    std::uint8_t prefix[kFramePrefix];
    le::put_u32(prefix, kFrameLength, static_cast<std::uint32_t>(body.size()));
    return write_all(fd, prefix) && write_all(fd, body);
}

enum class FrameRead { Ok, Closed, TooLarge };

// Reads one frame body of at most max bytes. A frame that announces more is
// refused before any of its body is read: the caller answers and hangs up.
inline FrameRead recv_frame(int fd, std::vector<std::uint8_t>& body, std::size_t max) {
    std::uint8_t prefix[kFramePrefix];
    if (!read_exact(fd, prefix))
        return FrameRead::Closed;
    std::uint32_t n = le::u32(prefix, kFrameLength);
    if (n > max)
        return FrameRead::TooLarge;
    body.assign(n, 0);
    return read_exact(fd, body) ? FrameRead::Ok : FrameRead::Closed;
}

inline std::vector<std::uint8_t> reply_body(std::int32_t result, std::int32_t err,
                                            std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> b(kRepData + data.size());
    le::put_u32(b, kRepResult, static_cast<std::uint32_t>(result));
    le::put_u32(b, kRepErrno, static_cast<std::uint32_t>(err));
    if (!data.empty())
        std::copy(data.begin(), data.end(), b.begin() + kRepData);
    return b;
}

} // namespace zx::wire
