// The library lock: one per process, held by every public entry point for
// its whole run, handlers included, so that no handler ever sees a node that
// another thread's refresh is deleting. Handlers must therefore never call a
// lock-taking ZOTA_ function; they use the internal operations instead.
#pragma once

#include <mutex>

std::mutex& zota_library_mutex();

using zota_lock_guard = std::lock_guard<std::mutex>;

// Runs a rebuild of the hierarchy that a lower layer asked for (the adapters'
// ports changed under a command) if one is due. Called with the lock held at
// the start of a public entry point, before any node is resolved: that is
// the one moment at which no caller holds a node of the old hierarchy.
void zota_rebuild_if_pending();

// What every public entry point that works on nodes takes first.
class zota_entry_guard {
  public:
    zota_entry_guard() : lock_(zota_library_mutex()) { zota_rebuild_if_pending(); }

  private:
    zota_lock_guard lock_;
};
