#include "agent/debug_trace.h"

#include "common/log_file.h"
#include "common/settings.h"

#include <mutex>

char debugtext[kDebugTextBytes];

std::string debug_trace_path() {
    return zx::host_path("/tmp/reredi.log");
}

void dbgprintf(const char* text) {
    if (text == nullptr) return;
    // Held open: the trace takes a line for every answer, and an open and a
    // close each were most of an answer's cost. It follows its name, so the
    // file may still be removed while the agent runs.
    static zx::RotatingLog& trace = *new zx::RotatingLog;
    static std::mutex opening;
    std::lock_guard lock(opening);
    const std::string path = debug_trace_path();
    if (!trace.is_open() || trace.path() != path) trace.open(path);
    trace.write(text);
}
