// The agent's debug trace ("/tmp/reredi.log" under the host root).
//
// Callers format a whole message first (into the shared debug text buffer or
// any string) and hand it over; dbgprintf adds nothing. The file is held open
// and follows its name, so it can be removed while the agent runs (the next
// message makes it again). It is capped and rotated to "reredi.log.1".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kDebugTextBytes = 1024;
extern char debugtext[kDebugTextBytes];

void dbgprintf(const char* text);

// The trace of answers, a line or two for every varbind answered: held and
// written in batches, so that a walk costs no write, stat and fstat a
// varbind. Held lines go out, in order, before the next dbgprintf message,
// once a batch is full, and at flush_debug_trace, which the agent runs every
// second and at shut-down: a line is never more than a second late.
void dbgprintf_held(std::string_view text);
void flush_debug_trace();

// Where the trace goes; resolved against the host root on every call so that
// a test changing the root sees it at once.
std::string debug_trace_path();
