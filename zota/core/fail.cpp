/*
 * Carries out the failure helpers: each records a last status and chooses what to return, and a
 * ports change the adapter reported is left as the transport recorded it.
 */
#include "zota/core/fail.h"

#include "zota/core/debug_log.h"
#include "zota/core/status.h"
#include "zota/core/zota.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr std::uint32_t kFailed = ZOTA_FAILED;

bool ports_changed(std::uint32_t answered) {
    // Only the exact ZOTA_PORTS_CHANGED status counts as a ports change; any other answer is an
    // ordinary failure.
    return answered == ZOTA_PORTS_CHANGED;
}

} // namespace

std::uint32_t fail_with(std::uint32_t code, const char* text) {
    zota_set_last_status(code, text);
    return code;
}

std::uint32_t fail_because(std::uint32_t reason, const char* text) {
    zota_set_last_status(reason, text);
    return kFailed;
}

std::uint32_t fail_command(std::uint32_t answered, std::uint32_t reason, const char* what) {
    // Returns before logging or recording anything, so the transport's own last status stays in
    // place.
    if (ports_changed(answered)) return answered;
    if (what != nullptr)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s failed with status %u\n", what, answered);
    zota_set_last_status(reason, nullptr);
    return answered != 0 ? answered : kFailed;
}

std::uint32_t fail_command_with(std::uint32_t answered, std::uint32_t code) {
    return ports_changed(answered) ? answered : fail_with(code);
}

std::uint32_t fail_command_because(std::uint32_t answered, std::uint32_t reason) {
    // A ports change skips only the record; the caller still gets ZOTA_FAILED.
    if (!ports_changed(answered)) zota_set_last_status(reason, nullptr);
    return kFailed;
}

std::uint32_t keep_or_fail(std::uint32_t status, std::uint32_t code) {
    std::uint32_t recorded = 0;
    zota_get_last_status(&recorded, nullptr);
    // A recorded 0 means no failure is on record yet; any other recorded status is kept, even one
    // that differs from code.
    if (recorded == 0) zota_set_last_status(code, nullptr);
    return status != 0 ? status : code;
}

std::uint32_t log_and_fail(std::uint32_t code, const char* text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Lines longer than 511 characters are cut; vsnprintf still ends them with a NUL.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The line goes through "%s" so that a percent sign in the formatted text is not read as a
    // directive.
    pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR, "%s", line);
    return fail_with(code, text);
}

std::nullopt_t fail_into(std::string* why, std::string_view text) {
    if (why) *why = text;
    return std::nullopt;
}
