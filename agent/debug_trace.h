// The agent's debug trace ("/tmp/reredi.log" under the host root).
//
// Callers format a whole message first (into the shared debug text buffer or
// any string) and hand it over; dbgprintf adds nothing. The file is held open
// and follows its name, so it can be removed while the agent runs (the next
// message makes it again). It is capped and rotated to "reredi.log.1".
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kDebugTextBytes = 1024;
extern char debugtext[kDebugTextBytes];

void dbgprintf(const char* text);

// Where the trace goes; resolved against the host root on every call so that
// a test changing the root sees it at once.
std::string debug_trace_path();
