// The library's ways of failing, one helper for each. Every helper records
// the last status through zota_set_last_status (a null or empty text takes
// the code's own message) and returns the status its caller hands on; they
// differ in which status that is:
//
//   fail_with(code)                code itself: the status is the reason
//   fail_because(reason)           ZOTA_FAILED: the last status says why
//   fail_command(answered, reason) the adapter command's own status
//   fail_command_with(answered, code)     code, as fail_with
//   fail_command_because(answered, reason) ZOTA_FAILED, as fail_because
//   keep_or_fail(status, code)     status (code when 0), keeping a message
//                                  a lower layer recorded
//   log_and_fail(code, text, ...)  code, after one line in the debug log
//   fail_into(why, text)           no status: a parser's empty result, the
//                                  reason written into its caller's string
//
// The fail_command family follows a failed adapter command: a change of the
// NIC ports under the command (ZOTA_PORTS_CHANGED) is the transport's to
// say and has been said, so it is never recorded over; the caller must stop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Records code (with text, else its own message) and returns code.
std::uint32_t fail_with(std::uint32_t code, const char* text = nullptr);

// Records reason (with text, else its own message) and returns ZOTA_FAILED.
std::uint32_t fail_because(std::uint32_t reason, const char* text = nullptr);

// After a command that answered `answered`: a change of ports is returned
// untouched; otherwise reason is recorded and the command's own status is
// returned (ZOTA_FAILED when the command answered 0 but its answer could not
// be used). With `what`, the failure is also logged ("<what> failed with
// status <answered>").
std::uint32_t fail_command(std::uint32_t answered, std::uint32_t reason,
                           const char* what = nullptr);

// As fail_command, but code is returned in place of the command's status.
std::uint32_t fail_command_with(std::uint32_t answered, std::uint32_t code);

// As fail_command, but ZOTA_FAILED is returned whatever the command answered,
// a change of ports included.
std::uint32_t fail_command_because(std::uint32_t answered, std::uint32_t reason);

// Returns status, or code when status is 0, and makes sure a failure is
// recorded: the one a lower layer recorded stays, else code's is recorded.
std::uint32_t keep_or_fail(std::uint32_t status, std::uint32_t code);

// Logs one line at error level (the back end's log subsystem), then records
// code with text and returns code.
std::uint32_t log_and_fail(std::uint32_t code, const char* text, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A parser's failure, recorded into its caller's result: *why (when the
// caller asked for a reason) takes text; the empty result is returned.
std::nullopt_t fail_into(std::string* why, std::string_view text);
