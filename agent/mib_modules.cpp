/*
 * Holds one installed module table. Each hook may be null, and init stops before build_columns
 * when initialize returns a non-zero status.
 */
#include "agent/mib_modules.h"

#include "agent/mib_entry.h"

namespace {
const MibModules* installed = nullptr;
}

void SetMibModules(const MibModules* modules) {
    installed = modules;
}

unsigned init_mib_modules() {
    if (!installed) return 0;
    if (installed->initialize) {
        if (unsigned status = installed->initialize(); status != 0) return status;
    }
    if (installed->build_columns) installed->build_columns();
    return 0;
}

void update_mib_modules() {
    if (installed && installed->update) installed->update();
}

void release_mib_modules() {
    // The entries are dropped before the module's own release runs.
    releaseAllMIBEntries();
    if (installed && installed->release) installed->release();
}
