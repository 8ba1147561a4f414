/*
 * Reads secret values from standard input, prompting with echo off when it is a terminal, and
 * wipes or masks them afterwards.
 */
#include "tools/zotactl/secret.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace zotactl {
namespace {

// Turns the terminal's echo off for its lifetime.
class NoEcho {
  public:
    // If the settings cannot be read, nothing is changed and the destructor restores nothing.
    // ECHONL keeps the newline visible, and TCSAFLUSH drops input typed ahead of the prompt.
    explicit NoEcho(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

} // namespace

std::optional<std::string> read_secret(std::string_view name) {
    std::string line;
    bool got = false;
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%.*s: ", static_cast<int>(name.size()), name.data());
        std::fflush(stderr);
        NoEcho quiet(STDIN_FILENO);
        // The NoEcho scope ends right after this read, so echo is back before any later output.
        got = static_cast<bool>(std::getline(std::cin, line));
    } else {
        // For piped input, a final line without a newline still counts.
        got = static_cast<bool>(std::getline(std::cin, line)) || !line.empty();
    }
    if (!got) return std::nullopt;
    // A trailing carriage return from a CRLF line is removed.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The bytes are cleared first, since clear alone only sets the length and leaves them in the
// buffer.
void forget(std::string& secret) {
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

std::string masked(std::string_view value) {
    // Any non-empty value shows as the same eight stars, hiding its length; an empty one stays
    // empty.
    return value.empty() ? "" : "********";
}

} // namespace zotactl
