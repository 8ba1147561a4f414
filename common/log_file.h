// Append-only log files with a size cap.
//
// The daemon runs as root and its logs have fixed names under /tmp, which any
// local user can write to. So a log is only ever a file the running user made:
// every open refuses to follow a planted symbolic link (O_NOFOLLOW), never
// waits on a planted FIFO (O_NONBLOCK), creates the file with mode 0640
// whatever the umask, and appends to an existing file only when it is a
// regular file of the running user's, with no group or other write and no
// other name. A log refused is said once on stderr and the program goes on
// without it. Once a file grows past its cap it is renamed to "<name>.1"
// (replacing the previous one) and a new file is started, so a host walked
// every minute never fills /tmp.
#pragma once

#include "common/unique_fd.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zota {

inline constexpr std::size_t kDefaultLogCap = 1024 * 1024;

// Opens a log file for appending the safe way; returns an invalid descriptor
// on failure or refusal (the caller drops its message), having said a refusal
// on stderr the first time for that path.
UniqueFd open_log_for_append(const std::string& path);

// One-shot append: open, one write, close. Rotates first when the file is
// past the cap. Failures are ignored; logging never stops the caller.
void append_log_once(const std::string& path, std::string_view text,
                     std::size_t cap = kDefaultLogCap);

// A log held open across writes (the library's debug log, the agent's trace).
// Thread-safe: each message is one write(2) under a mutex, then the size is
// checked. The log follows its name: when the name no longer names the file
// held (removed, or moved away by a rotation other than its own), the next
// message opens the name afresh, as a one-shot append would, at the cost of
// one stat(2) a message instead of an open and a close.
class RotatingLog {
  public:
    explicit RotatingLog(std::size_t cap = kDefaultLogCap) : cap_(cap) {}
    bool open(const std::string& path);
    void close();
    bool is_open() const;
    void write(std::string_view text);
    const std::string& path() const { return path_; }

  private:
    mutable std::mutex mutex_;
    std::string path_;
    UniqueFd fd_;
    std::size_t cap_;
    // The held file, to tell whether the name still names it.
    dev_t dev_ = 0;
    ino_t ino_ = 0;

    void reopen();
};

} // namespace zota
