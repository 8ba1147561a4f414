// The one way into the library from a client: every ZOTA_ entry point that
// takes the library lock runs its work through zota_api_call.
//
// A client of the C interface can neither catch an exception nor tell a
// failure for want of memory from a wrong argument unless it is told, so:
// - no exception leaves the library: std::bad_alloc, thrown by a container
//   of the back end, ends the call as a failed allocation would;
// - a call that fails after an allocation failed on its thread (the counting
//   allocator's or a container's) returns, and records as its last status,
//   the catalogue's out-of-memory status, whatever status the path that met
//   the failure chose; the caller may try again once memory is back.
// A call that recovered from a failed allocation and succeeded still
// answers success.
#pragma once

#include "zota/core/alloc.h"
#include "zota/core/status.h"
#include "zota/core/status_codes.h"
#include "zota/core/zota.h"

#include <new>

template <typename Body> ZOTA_STATUS zota_api_call(Body&& body) noexcept {
    const unsigned long failures = zota_alloc_failures_here();
    ZOTA_STATUS status = ZOTA_FAILED;
    try {
        status = body();
    } catch (const std::bad_alloc&) {
        zota_note_alloc_failure();
    }
    if (status != ZOTA_SUCCESS && zota_alloc_failures_here() != failures) {
        zota_set_last_status(zota::status::kNoMemory, nullptr);
        return zota::status::kNoMemory;
    }
    return status;
}
