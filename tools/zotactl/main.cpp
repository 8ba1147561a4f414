// zotactl: the management command line of the ZOTA library. It sees the
// adapters' whole tree, reads and sets properties and runs actions, through
// the library's public interface alone.
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/output.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zotactl;

constexpr const char* kUsage =
    "usage: zotactl [--json] COMMAND [ARGS...]\n"
    "Shows and changes the Korvex/Tamrin adapters through the ZOTA management library.\n"
    "\n"
    "commands:\n"
    "  tree [PATH] [--depth N] [--values]  the tree below PATH (default ROOT): groups,\n"
    "                                      properties with access and type (and value),\n"
    "                                      actions with their parameters ([optional])\n"
    "  get PATH...                         property values\n"
    "  set PATH VALUE                      sets a property\n"
    "  refresh PATH                        reads a group afresh from the adapter\n"
    "  describe PATH                       what a node is; an action's parameters\n"
    "  do PATH/ACTION [Name=Value...]      runs an action\n"
    "  complete WORD [ACTION]              completions of a path or parameter (bash)\n"
    "  stats [--watch] [--interval SECONDS]  per session, target and instance: bytes and\n"
    "                                      PDUs per second, digest errors, connection\n"
    "                                      timeouts and login failures per interval\n"
    "                                      (--json: one document per line per interval)\n"
    "  metrics [--output FILE]             the counters and states in the Prometheus text\n"
    "                                      format; FILE is replaced whole (textfile collector)\n"
    "  status                              adapters, ports, instances and sessions at a\n"
    "                                      glance; exit status 3 when something is unhealthy\n"
    "\n"
    "options:\n"
    "  --json     one JSON document on standard output\n"
    "  --help     this text\n"
    "\n"
    "A path is display names from ROOT down, separated by '/', case ignored:\n"
    "  Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target3/Login\n"
    "Secrets (names containing \"Secret\") are never taken from the command line:\n"
    "give \"-\" as the value and type it, or pipe it to standard input; their\n"
    "values are shown masked.\n"
    "Errors: \"zotactl: PATH: MESSAGE (status CODE)\" on standard error.\n"
    "Exit status: 0 success, 1 the library refused or failed, 2 usage error,\n"
    "3 (status) unhealthy.\n"
    "The library's settings apply (ZOTA_DRIVER, ZOTA_HOST_ROOT, ZOTA_EMULATOR_SOCKET).\n";

using Command = int (*)(const Options&, const std::vector<std::string>&);

// Options that belong to one command.
enum class Own : std::uint8_t { None, Tree, Stats, Metrics };

struct CommandEntry {
    std::string_view name;
    Command run;
    Own options;
};

constexpr CommandEntry kCommands[] = {
    {"tree", cmd_tree, Own::Tree},
    {"get", cmd_get, Own::None},
    {"set", cmd_set, Own::None},
    {"refresh", cmd_refresh, Own::None},
    {"describe", cmd_describe, Own::None},
    {"do", cmd_do, Own::None},
    {"complete", cmd_complete, Own::None},
    {"stats", cmd_stats, Own::Stats},
    {"metrics", cmd_metrics, Own::Metrics},
    {"status", cmd_status, Own::None},
};

// An argument that looks like an option. "-" (read standard input) and
// negative numbers are values.
bool is_option(std::string_view a) {
    return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

// Seconds between readings: 0.1 to a day.
bool parse_interval(std::string_view text, Options& o) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= 0.1 && v <= 86400))
        return false;
    o.interval = v;
    return true;
}

bool parse_depth(std::string_view text, Options& o) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) return false;
    o.depth = n;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    Own used = Own::None; // whose options the command line gave
    auto claim = [&](Own owner) {
        if (used != Own::None && used != owner) return false;
        used = owner;
        return true;
    };
    std::vector<std::string> words;
    bool only_values = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (only_values || !is_option(a)) {
            words.emplace_back(a);
            continue;
        }
        if (a == "--") {
            only_values = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--values") {
            o.values = true;
            if (!claim(Own::Tree)) return usage_error("options of two commands");
        } else if (a == "--depth" || a.starts_with("--depth=")) {
            std::string_view n = a == "--depth" ? (i + 1 < argc ? argv[++i] : "") : a.substr(8);
            if (!parse_depth(n, o)) return usage_error("--depth needs a number of levels");
            if (!claim(Own::Tree)) return usage_error("options of two commands");
        } else if (a == "--watch") {
            o.watch = true;
            if (!claim(Own::Stats)) return usage_error("options of two commands");
        } else if (a == "--interval" || a.starts_with("--interval=")) {
            std::string_view n = a == "--interval" ? (i + 1 < argc ? argv[++i] : "") : a.substr(11);
            if (!parse_interval(n, o))
                return usage_error("--interval needs a number of seconds from 0.1 to 86400");
            if (!claim(Own::Stats)) return usage_error("options of two commands");
        } else if (a == "--output" || a.starts_with("--output=")) {
            std::string_view f = a == "--output" ? (i + 1 < argc ? argv[++i] : "") : a.substr(9);
            if (f.empty()) return usage_error("--output needs a file");
            o.output = f;
            if (!claim(Own::Metrics)) return usage_error("options of two commands");
        } else {
            return usage_error("unknown option \"" + std::string(a) + "\"");
        }
    }
    if (words.empty()) return usage_error("no command given");
    const CommandEntry* command = nullptr;
    for (const CommandEntry& c : kCommands)
        if (c.name == words[0]) command = &c;
    if (command == nullptr) return usage_error("unknown command \"" + words[0] + "\"");
    static constexpr const char* kOwnerText[] = {"", "--depth and --values belong to tree",
                                                 "--watch and --interval belong to stats",
                                                 "--output belongs to metrics"};
    if (used != Own::None && used != command->options)
        return usage_error(kOwnerText[static_cast<int>(used)]);
    words.erase(words.begin());

    Session library;
    if (!library.open()) {
        if (command->run == cmd_status) return cmd_status_without_library(o);
        return report_library(o, "", last_status());
    }
    return command->run(o, words);
}
