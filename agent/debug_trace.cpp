#include "agent/debug_trace.h"

#include "common/log_file.h"
#include "common/settings.h"

#include <mutex>

char debugtext[kDebugTextBytes];

std::string debug_trace_path() {
    return zota::host_path("/tmp/reredi.log");
}

namespace {

// Held lines past this many bytes are written at once.
constexpr std::size_t kHeldBytes = 16 * 1024;

struct Trace {
    std::mutex mutex; // guards what follows
    zota::RotatingLog log;
    std::string held;

    // Writes the held lines and text (under the mutex).
    void write(std::string_view text) {
        held += text;
        if (held.empty()) return;
        // Held open: an open and a close each were most of a message's cost.
        // It follows its name, so the file may still be removed while the
        // agent runs.
        const std::string path = debug_trace_path();
        if (!log.is_open() || log.path() != path) log.open(path);
        log.write(held);
        held.clear(); // keeps its room: no allocation a batch
    }
};

Trace& trace() {
    static Trace& t = *new Trace;
    return t;
}

} // namespace

void dbgprintf(const char* text) {
    if (text == nullptr) return;
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.write(text);
}

void dbgprintf_held(std::string_view text) {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    if (t.held.capacity() < kHeldBytes) t.held.reserve(kHeldBytes + 512);
    t.held += text;
    if (t.held.size() >= kHeldBytes) t.write({});
}

void flush_debug_trace() {
    Trace& t = trace();
    std::lock_guard lock(t.mutex);
    t.write({});
}
