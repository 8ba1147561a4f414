// The library lock: one per process, held by every public entry point for
// its whole run, handlers included, so that no handler ever sees a node that
// another thread's refresh is deleting. Handlers must therefore never call a
// lock-taking ZOTA_ function; they use the internal operations instead.
#pragma once

#include <mutex>

std::mutex& zota_library_mutex();

using zota_lock_guard = std::lock_guard<std::mutex>;
