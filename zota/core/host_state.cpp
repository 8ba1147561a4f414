/*
 * Keeps, under its own mutex rather than the library lock, what start-up found on the host. Begin
 * resets the state to adapters found with no reason. Each note merges a state and its formatted
 * reason by gravity. The getter copies both out, and reports not initialised until begin has run
 * once.
 */
#include "zota/core/host_state.h"

#include "zota/core/zota.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex state_mutex;
bool started = false;
std::uint32_t state = ZOTA_HOST_ADAPTERS;
std::string reason;

// How grave a state is: a driver that cannot be reached hides everything
// else; an unreadable adapter outweighs the others found.
int gravity(std::uint32_t s) {
    switch (s) {
    case ZOTA_HOST_DRIVER_UNREACHABLE:
        return 3;
    case ZOTA_HOST_ADAPTER_UNREADABLE:
        return 2;
    case ZOTA_HOST_NO_ADAPTERS:
        return 1;
    default:
        return 0;
    }
}

} // namespace

void zota_host_state_begin() {
    std::lock_guard lock(state_mutex);
    started = true;
    state = ZOTA_HOST_ADAPTERS;
    reason.clear();
}

void zota_host_state_note(std::uint32_t s, const char* format, ...) {
    char text[ZOTA_MESSAGE_BYTES];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard lock(state_mutex);
    // A lighter state is dropped. A graver one replaces the state and discards the lighter
    // reasons: noting NO_ADAPTERS (1) and then DRIVER_UNREACHABLE (3) leaves state 3 with only the
    // second reason. Equal gravity appends.
    if (gravity(s) < gravity(state)) return;
    if (gravity(s) > gravity(state)) reason.clear();
    state = s;
    // An empty message still sets the state but adds no reason.
    if (text[0] == '\0') return;
    if (!reason.empty()) reason += "; ";
    reason += text;
    if (reason.size() >= ZOTA_MESSAGE_BYTES) reason.resize(ZOTA_MESSAGE_BYTES - 1);
}

extern "C" ZOTA_STATUS ZOTA_get_host_state(uint32_t* s, char* why) {
    std::lock_guard lock(state_mutex);
    if (!started) return ZOTA_HIERARCHY_NOT_INITIALISED;
    if (s != nullptr) *s = state;
    // The reason is capped at ZOTA_MESSAGE_BYTES - 1 characters, so why must hold
    // ZOTA_MESSAGE_BYTES bytes.
    if (why != nullptr) std::memcpy(why, reason.c_str(), reason.size() + 1);
    return ZOTA_SUCCESS;
}
