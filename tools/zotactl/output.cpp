/*
 * Produces zotactl's output: print_json writes indented JSON to stdout, and every error goes
 * through tell to stderr and, with --json, also as an error object on stdout. Library statuses are
 * normalised by explained and turned into exit codes by exit_for. usage_error takes no Options, so
 * it reads the file-level json_errors flag that main sets first. printable and pad shape text for
 * the terminal.
 */
#include "tools/zotactl/output.h"

#include <cstdio>

namespace zotactl {

void print_json(const Json& doc) {
    // Values are the adapter's bytes; a stray non-UTF-8 byte is replaced
    // rather than failing the whole document.
    std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

namespace {

// Read only by usage_error; main sets it through set_json_errors before any usage error can occur.
bool json_errors = false;

// stderr always gets the line, with path and message passed through printable; the JSON copy keeps
// the raw message, since JSON escapes it itself. It returns exit so that callers can return its
// result.
int tell(const Options& o, const std::optional<std::string>& path, const std::string& message,
         std::uint32_t code, int exit) {
    const std::string shown = printable(message);
    if (path)
        std::fprintf(stderr, "zotactl: %s: %s (status %u)\n", printable(*path).c_str(),
                     shown.c_str(), code);
    else
        std::fprintf(stderr, "zotactl: %s (status %u)\n", shown.c_str(), code);
    if (o.json) print_json(Json{{"error", error_object(path, message, code, exit)}});
    return exit;
}

Status explained(const Status& status) {
    // Argument faults leave the status cleared: the call still failed.
    return Status{status.code != 0 ? status.code : kStatusFailed,
                  status.message.empty() ? "Failed" : status.message};
}

} // namespace

Json error_object(const std::optional<std::string>& path, const std::string& message,
                  std::uint32_t code, int exit) {
    Json e = Json::object();
    if (path) e["path"] = *path;
    e["message"] = message;
    e["status"] = code;
    e["exit"] = exit;
    return e;
}

int report(const Options& o, const std::string& path, const std::string& message,
           std::uint32_t code, int exit) {
    return tell(o, shown_path(path), message, code, exit);
}

int report_general(const Options& o, const std::string& message, std::uint32_t code, int exit) {
    return tell(o, std::nullopt, message, code, exit);
}

// Codes for a value the library refused map to the usage exit; every other code, known or not,
// exits as failed.
int exit_for(std::uint32_t code) {
    switch (code) {
    case ZOTA_INVALID_VALUE_STATUS:
    case ZOTA_VALUE_OUT_OF_RANGE:
    case ZOTA_INVALID_NUMBER_OF_CHARACTERS:
    case ZOTA_PARAMETER_MISSING:
    case ZOTA_LOOPBACK_ADDRESS_WRONG:
        return kExitUsage;
    default:
        return kExitFailed;
    }
}

int report_library(const Options& o, const std::string& path, const Status& status) {
    Status s = explained(status);
    return report(o, path, s.message, s.code, exit_for(s.code));
}

int report_library_general(const Options& o, const Status& status) {
    Status s = explained(status);
    return report_general(o, s.message, s.code, exit_for(s.code));
}

int report_path(const Options& o, const std::string& path, const std::string& why) {
    return report(o, path, why, kStatusFailed, kExitFailed);
}

void set_json_errors(bool json) {
    json_errors = json;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr,
                 "zotactl: %s\nusage: zotactl [OPTIONS] COMMAND [ARGS...] (zotactl --help)\n",
                 message.c_str());
    if (json_errors)
        print_json(Json{{"error", error_object(std::nullopt, message, kStatusFailed, kExitUsage)}});
    return kExitUsage;
}

std::string printable(std::string_view text, bool multiline) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass, so UTF-8 text is kept. Example: an ESC byte (0x1b) becomes
        // the four characters \x1b, and a newline is escaped unless multiline is set.
        if ((byte >= 0x20 && byte != 0x7F) || (multiline && c == '\n')) {
            out += c;
            continue;
        }
        // Five bytes: backslash, x, two hex digits and the terminating NUL.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

std::string pad(const std::string& text, std::size_t width) {
    // Text at or beyond width is returned unchanged and never truncated.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace zotactl
