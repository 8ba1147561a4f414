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

#include "common/le.h"
#include "zota/os/wire/command_wire.h"
#include "zota/os/wire/driver_wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zota::wire {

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

using Clock = std::chrono::steady_clock;
// No deadline: wait as long as the peer takes (the emulator's side, where a
// slow client only holds up its own connection).
inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

// Waits until fd is ready for events. False once the deadline has passed
// (a passed deadline still takes what is ready now); true also for an error
// or hang-up, which the next I/O call then reports.
inline bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        if (r > 0 || (r < 0 && errno != EINTR)) return true;
        if (r == 0 && ms == 0) return false;
    }
}

// Sends all of b; false if the peer is gone or the deadline passes first.
inline bool write_all(int fd, std::span<const std::uint8_t> b,
                      Clock::time_point deadline = kNoDeadline) {
    const bool timed = deadline != kNoDeadline;
    std::size_t done = 0;
    while (done < b.size()) {
        if (timed && !wait_ready(fd, POLLOUT, deadline)) return false;
        ssize_t n =
            ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL | (timed ? MSG_DONTWAIT : 0));
        if (n < 0 && (errno == EINTR || (timed && (errno == EAGAIN || errno == EWOULDBLOCK))))
            continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly b.size() bytes; false if the peer is gone or the deadline
// passes first.
inline bool read_exact(int fd, std::span<std::uint8_t> b,
                       Clock::time_point deadline = kNoDeadline) {
    const bool timed = deadline != kNoDeadline;
    std::size_t done = 0;
    while (done < b.size()) {
        if (timed && !wait_ready(fd, POLLIN, deadline)) return false;
        ssize_t n = ::recv(fd, b.data() + done, b.size() - done, timed ? MSG_DONTWAIT : 0);
        if (n < 0 && (errno == EINTR || (timed && (errno == EAGAIN || errno == EWOULDBLOCK))))
            continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends one frame: the length prefix, then the body.
inline bool send_frame(int fd, std::span<const std::uint8_t> body,
                       Clock::time_point deadline = kNoDeadline) {
    std::uint8_t prefix[kFramePrefix];
    le::put_u32(prefix, kFrameLength, static_cast<std::uint32_t>(body.size()));
    return write_all(fd, prefix, deadline) && write_all(fd, body, deadline);
}

enum class FrameRead { Ok, Closed, TooLarge };

// Reads one frame body of at most max bytes. A frame that announces more is
// refused before any of its body is read: the caller answers and hangs up.
// A deadline that passes reads as a closed connection.
inline FrameRead recv_frame(int fd, std::vector<std::uint8_t>& body, std::size_t max,
                            Clock::time_point deadline = kNoDeadline) {
    std::uint8_t prefix[kFramePrefix];
    if (!read_exact(fd, prefix, deadline)) return FrameRead::Closed;
    std::uint32_t n = le::u32(prefix, kFrameLength);
    if (n > max) return FrameRead::TooLarge;
    body.assign(n, 0);
    return read_exact(fd, body, deadline) ? FrameRead::Ok : FrameRead::Closed;
}

inline std::vector<std::uint8_t> reply_body(std::int32_t result, std::int32_t err,
                                            std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> b(kRepData + data.size());
    le::put_u32(b, kRepResult, static_cast<std::uint32_t>(result));
    le::put_u32(b, kRepErrno, static_cast<std::uint32_t>(err));
    if (!data.empty()) std::copy(data.begin(), data.end(), b.begin() + kRepData);
    return b;
}

} // namespace zota::wire
