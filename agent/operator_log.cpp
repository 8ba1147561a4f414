/*
 * Keeps the sink in one file-scope variable, set by open_operator_log or the stderr override. say
 * formats into a 1024-byte buffer, so longer text is cut. It then drops the line, hands it to
 * syslog, or writes it to stderr with a level prefix.
 */
#include "agent/operator_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace ravade {
namespace {

OperatorSink sink = OperatorSink::None;

// JOURNAL_STREAM is inherited by children whose stderr went elsewhere; only
// a stream that is still ours gets the prefixes.
bool is_our_stderr(const char* journal_stream) {
    unsigned long long dev = 0, ino = 0;
    char end = 0;
    // Exactly two numbers with nothing after them are accepted: "8:1234" scans 2 fields, while
    // "8:1234x" fills end and scans 3, so it is rejected.
    if (std::sscanf(journal_stream, "%llu:%llu%c", &dev, &ino, &end) != 2) return false;
    struct stat st {};
    return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

} // namespace

OperatorSink choose_operator_sink(bool foreground, const char* journal_stream) {
    if (!foreground) return OperatorSink::Syslog;
    if (journal_stream != nullptr && is_our_stderr(journal_stream)) return OperatorSink::Journal;
    return OperatorSink::None;
}

void open_operator_log(bool foreground) {
    sink = choose_operator_sink(foreground, std::getenv("JOURNAL_STREAM"));
    if (sink == OperatorSink::Syslog) ::openlog("ravade", LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

void send_operator_log_to_stderr() {
    sink = OperatorSink::Journal;
}

std::string operator_line(Level level, std::string_view text) {
    // Newlines become spaces and trailing spaces are dropped: Warning with "a\nb \n" gives "<4>a
    // b" and then a newline.
    std::string line = "<" + std::to_string(static_cast<int>(level)) + ">";
    for (char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line + "\n";
}

void say(Level level, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (sink == OperatorSink::None) return;
    if (sink == OperatorSink::Syslog) {
        ::syslog(static_cast<int>(level), "%s", text);
        return;
    }
    std::string line = operator_line(level, text);
    // One write per line, so lines of several threads never interleave.
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace ravade
