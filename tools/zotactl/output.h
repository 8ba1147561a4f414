// How zotactl answers: aligned text for people, one JSON document on stdout
// for scripts (--json), and errors on stderr as
//   zotactl: [<path>: ]<message> (status <code>)
#pragma once

#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zotactl {

using Json = nlohmann::ordered_json;

// The library's codes as plain numbers, for output and comparisons.
inline constexpr std::uint32_t kStatusOk = ZOTA_SUCCESS;
inline constexpr std::uint32_t kStatusFailed = ZOTA_FAILED;

void print_json(const Json& doc);

// The one shape of every error in JSON: {"path" (only when the error is
// about one), "message", "status" (the library's code), "exit"}.
Json error_object(const std::optional<std::string>& path, const std::string& message,
                  std::uint32_t code, int exit);

// Reports a failure about a path and returns exit. With --json the same
// error also goes to stdout as {"error": error_object}.
int report(const Options& o, const std::string& path, const std::string& message,
           std::uint32_t code, int exit);
// The same for a failure that is not about a path: no path is shown.
int report_general(const Options& o, const std::string& message, std::uint32_t code, int exit);

// A failed library call, explained by the calling thread's last status. A
// value the library refused exits as a usage error does.
int report_library(const Options& o, const std::string& path, const Status& status);
int report_library_general(const Options& o, const Status& status);
int exit_for(std::uint32_t code);

// A path that does not resolve to the kind a command needs.
int report_path(const Options& o, const std::string& path, const std::string& why);

// Whether usage errors are also told as JSON on stdout (--json given).
void set_json_errors(bool json);

// A command line the command cannot take: message, a pointer to --help, 2.
int usage_error(const std::string& message);

// Text as a terminal is to show it: control characters (and DEL) written as
// \xNN, so that a value read from an adapter (a target's alias, say) can
// neither retitle the window nor recolour or move what follows. JSON output
// escapes them itself, as JSON does. A multi-line text (a dump an action
// answers with) keeps its line ends.
std::string printable(std::string_view text, bool multiline = false);

// Left-aligned in width columns.
std::string pad(const std::string& text, std::size_t width);

} // namespace zotactl
