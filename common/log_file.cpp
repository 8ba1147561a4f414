#include "common/log_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace zx {
namespace {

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

UniqueFd open_log_for_append(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!fd) return fd;
    // Only ever write into a regular file: a FIFO or device planted under the
    // name would block or misbehave.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
    return fd;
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

bool RotatingLog::open(const std::string& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
    fd_ = open_log_for_append(path);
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
    write_all(fd_.get(), text);
    struct stat st {};
    if (::fstat(fd_.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) >= cap_) {
        rotate_if_full(fd_.get(), path_, cap_);
        fd_ = open_log_for_append(path_);
    }
}

} // namespace zx
