// The agent's messages for the operator: start, the master connected and
// lost, a registration refused, the library failing to start, adapters lost
// and found; never the per-request trace. They go beside the log files, where
// an operator looks: to standard error with syslog priority prefixes ("<3>")
// under systemd (JOURNAL_STREAM names our standard error), so the journal
// keeps their levels; to syslog (facility daemon) once the agent has forked.
// In the foreground anywhere else (a test, a terminal) they are not sent:
// the agent's standard error stays for what it has always said there.
#pragma once

#include <string>
#include <string_view>

namespace ravade {

// syslog's levels, which the journal's "<N>" prefixes use too.
enum class Level : int { Error = 3, Warning = 4, Notice = 5, Info = 6 };

enum class OperatorSink { Journal, Syslog, None };

// Where the messages go: forked → syslog; in the foreground, the journal
// when JOURNAL_STREAM ("DEV:INODE") is the descriptor 2 refers to, else
// nowhere. journal_stream is JOURNAL_STREAM's value (nullptr unset).
OperatorSink choose_operator_sink(bool foreground, const char* journal_stream);

// Chooses the sink from the process's state; call once, after forking.
void open_operator_log(bool foreground);
// Sends every message to standard error with the journal's prefixes
// (tests of what would be said).
void send_operator_log_to_stderr();

// One message: a line in the chosen sink (the text's own newlines are
// folded, so a line is one record).
void say(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The line as it goes to the journal.
std::string operator_line(Level level, std::string_view text);

} // namespace ravade
