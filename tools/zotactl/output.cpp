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

int report(const Options& o, const std::string& path, const std::string& message,
           std::uint32_t code, int exit) {
    std::string shown = shown_path(path);
    std::fprintf(stderr, "zotactl: %s: %s (status %u)\n", shown.c_str(), message.c_str(), code);
    if (o.json)
        print_json(Json{{"error", {{"path", shown}, {"message", message}, {"status", code}}}});
    return exit;
}

int report_library(const Options& o, const std::string& path, const Status& status) {
    // Argument faults leave the status cleared: the call still failed.
    std::uint32_t code = status.code != 0 ? status.code : kStatusFailed;
    std::string message = status.message.empty() ? "Failed" : status.message;
    return report(o, path, message, code, kExitFailed);
}

int report_path(const Options& o, const std::string& path, const std::string& why) {
    return report(o, path, why, kStatusFailed, kExitFailed);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr,
                 "zotactl: %s\nusage: zotactl [--json] COMMAND [ARGS...] (zotactl --help)\n",
                 message.c_str());
    return kExitUsage;
}

std::string pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

} // namespace zotactl
