#include "agent/debug_trace.h"

#include "common/log_file.h"
#include "common/settings.h"

char debugtext[kDebugTextBytes];

std::string debug_trace_path() {
    return zx::host_path("/tmp/reredi.log");
}

void dbgprintf(const char* text) {
    if (text) zx::append_log_once(debug_trace_path(), text);
}
