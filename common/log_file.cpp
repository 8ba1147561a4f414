#include "common/log_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace zota {
namespace {

constexpr mode_t kLogMode = 0640;

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Renames a full log out of the way. rename(2) replaces the target entry
// itself and never follows a link planted under "<name>.1".
void rotate_if_full(int fd, const std::string& path, std::size_t cap) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= cap)
        ::rename(path.c_str(), (path + ".1").c_str());
}

} // namespace

namespace {

// Why a log file we did not create cannot be trusted; empty when it can. A
// file someone else owns, or can write, or that has another name elsewhere
// (a hard link to a file of ours, such as a system file), would let that
// someone read the log or point our appends at what they chose.
std::string distrust(const struct stat& st) {
    char why[96];
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid()) {
        std::snprintf(why, sizeof why, "owned by uid %u, not by this user",
                      static_cast<unsigned>(st.st_uid));
        return why;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        std::snprintf(why, sizeof why, "writable by group or others (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
        return why;
    }
    if (st.st_nlink != 1) return "the file has other names (hard links)";
    return {};
}

// Each refused log is said once per process: a log written on every
// message must not turn into a flood on stderr.
void say_refused_once(const std::string& path, const std::string& why) {
    static std::mutex said_mutex;
    static std::set<std::string> said;
    {
        std::lock_guard lock(said_mutex);
        if (!said.insert(path).second) return;
    }
    std::fprintf(stderr, "%s: cannot use the log %s: %s\n", program_invocation_short_name,
                 path.c_str(), why.c_str());
}

} // namespace

UniqueFd open_log_for_append(const std::string& path) {
    // O_NONBLOCK: a FIFO planted under the name must not hold us in open(2)
    // waiting for a reader; it is refused below like anything else that is
    // not a regular file.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFd fd(::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLogMode));
        if (fd) {
            // Ours from the start: the mode is the one we mean, whatever the
            // umask made of it.
            if (::fchmod(fd.get(), kLogMode) != 0) {
                say_refused_once(path, std::strerror(errno));
                return UniqueFd();
            }
            return fd;
        }
        if (errno != EEXIST) break;
        fd.reset(::open(path.c_str(), kFlags));
        if (!fd && errno == ENOENT) continue; // removed meanwhile (rotated): create it
        if (!fd) break;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) break;
        if (std::string why = distrust(st); !why.empty()) {
            say_refused_once(path, why);
            return UniqueFd();
        }
        return fd;
    }
    // A missing directory has no log to refuse; anything else (a link in the
    // name's place, a directory, no permission) is said.
    if (errno == ELOOP)
        say_refused_once(path, "a symbolic link");
    else if (errno != ENOENT)
        say_refused_once(path, std::strerror(errno));
    return UniqueFd();
}

void append_log_once(const std::string& path, std::string_view text, std::size_t cap) {
    UniqueFd fd = open_log_for_append(path);
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= cap) {
        rotate_if_full(fd.get(), path, cap);
        fd = open_log_for_append(path);
        if (!fd) return;
    }
    write_all(fd.get(), text);
}

void RotatingLog::reopen() {
    fd_ = open_log_for_append(path_);
    struct stat st {};
    if (fd_ && ::fstat(fd_.get(), &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

bool RotatingLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    reopen();
    return fd_.valid();
}

void RotatingLog::close() {
    std::lock_guard lock(mutex_);
    fd_.reset();
}

bool RotatingLog::is_open() const {
    std::lock_guard lock(mutex_);
    return fd_.valid();
}

void RotatingLog::write(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!fd_) return;
    struct stat named {};
    if (::lstat(path_.c_str(), &named) != 0 || named.st_dev != dev_ || named.st_ino != ino_) {
        reopen();
        if (!fd_) return;
    }
    write_all(fd_.get(), text);
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= cap_) {
        rotate_if_full(fd_.get(), path_, cap_);
        reopen();
    }
}

} // namespace zota
