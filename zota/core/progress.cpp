/*
 * Keeps one record, for the whole process, of how far the running action has got, guarded by one
 * mutex. A Scope opens the record for an action. The free functions update it while that scope is
 * open. ZOTA_get_progress copies it for a client polling from another thread. Only a Scope made
 * while none is running owns the record, so a nested action's updates land in the outer record.
 * Every update does nothing when no scope is running.
 */
#include "zota/core/progress.h"

#include "zota/core/signal_hold.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zota::progress {
namespace {

// Written by the action's thread, read by the client's: one mutex, held only
// to copy a few numbers, never across a command.
std::mutex mutex;
// Left in place when the scope ends, so a client still reads the final counts until the next
// owning Scope clears it.
ZOTA_PROGRESS record{};
bool running = false;
std::chrono::steady_clock::time_point started;

void copy_name(char (&to)[ZOTA_NAME_BYTES], const char* from) {
    std::snprintf(to, sizeof to, "%s", from != nullptr ? from : "");
}

} // namespace

Scope::Scope(const char* action, std::uint32_t parts, std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    // A nested scope keeps owner_ false, so its destructor leaves the outer action's record
    // running.
    if (running) return;
    owner_ = running = true;
    record = ZOTA_PROGRESS{};
    record.active = 1;
    copy_name(record.action, action);
    record.parts = parts;
    record.bytes = bytes;
    // Bytes 0 means the totals are not known yet; totals() sets this flag later.
    record.totals_final = bytes != 0 ? 1 : 0;
    started = std::chrono::steady_clock::now();
}

Scope::~Scope() {
    // Only the owning scope closes the record and fixes elapsed_ms at its final value.
    if (!owner_) return;
    std::lock_guard lock(mutex);
    running = false;
    record.active = 0;
    record.elapsed_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
}

void part(const char* name, std::uint64_t bytes, std::uint32_t chunks) {
    std::lock_guard lock(mutex);
    if (!running) return;
    ++record.part_number;
    copy_name(record.part, name);
    record.part_bytes = bytes;
    record.part_bytes_done = 0;
    record.part_chunks = chunks;
    record.part_chunks_done = 0;
}

void skip_part(std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    if (!running) return;
    if (record.parts > 0) --record.parts;
    // Clamped at zero: with 100 bytes left, skipping 150 gives 0 rather than a wrapped huge count.
    record.bytes -= std::min(record.bytes, bytes);
}

void add_parts(std::uint32_t parts, std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    if (!running) return;
    record.parts += parts;
    record.bytes += bytes;
}

void totals(std::uint32_t parts, std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    if (!running) return;
    record.parts = parts;
    record.bytes = bytes;
    record.totals_final = 1;
}

void chunk_done(std::uint64_t bytes) {
    std::lock_guard lock(mutex);
    if (!running) return;
    record.part_bytes_done += bytes;
    ++record.part_chunks_done;
    // One chunk counts toward both the current part and the overall total.
    record.bytes_done += bytes;
}

bool active() {
    std::lock_guard lock(mutex);
    return running;
}

} // namespace zota::progress

extern "C" ZOTA_STATUS ZOTA_get_progress(ZOTA_PROGRESS* out) {
    zota_clear_last_status();
    if (out == nullptr) return ZOTA_FAILED;
    {
        std::lock_guard lock(zota::progress::mutex);
        *out = zota::progress::record;
        // While the action runs, elapsed time is measured at the call; afterwards the value the
        // destructor fixed is returned.
        if (zota::progress::running)
            out->elapsed_ms = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - zota::progress::started)
                    .count());
    }
    // Read after the mutex is released; it is not part of the progress record.
    out->held_signal = static_cast<std::uint32_t>(zota::held_signal());
    return ZOTA_SUCCESS;
}
