/*
 * Holds one constant table of commands and one of options, and builds from them the name lookups,
 * the --help text and a bash completion script, so a row added to either table shows up in all
 * three. Each option's setter parses its value into the shared Options and returns false to refuse
 * it; the row's refusal text is the usage error for that case. usage_text lines help up at column
 * 40. bash_completion turns table rows into bash case patterns and leaves path and parameter
 * completion to a run of "zotactl complete".
 */
#include "tools/zotactl/command_table.h"

#include "tools/zotactl/output.h"

#include <charconv>
#include <cstdio>

namespace zotactl {
namespace {

// Flag setters ignore the value they are given, which is "" for options without a value name, and
// never refuse.
bool set_json(std::string_view, Options& o) {
    o.json = true;
    return true;
}
bool set_quiet(std::string_view, Options& o) {
    o.quiet = true;
    return true;
}
bool set_values(std::string_view, Options& o) {
    o.values = true;
    return true;
}
bool set_watch(std::string_view, Options& o) {
    o.watch = true;
    return true;
}
// Accepts only a whole non-negative decimal that fills the text: "3" gives 3, "3x" stops early and
// fails the end check, "-1" fails the sign check, and "" or a number too big for int fail with an
// error code.
bool set_depth(std::string_view text, Options& o) {
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 0) return false;
    o.depth = n;
    return true;
}
// Seconds between readings: 0.1 to a day.
bool set_interval(std::string_view text, Options& o) {
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The negated range test also refuses "nan", since NaN fails both comparisons, and "inf",
    // which parses but is above 86400.
    if (ec != std::errc() || end != text.data() + text.size() || !(v >= 0.1 && v <= 86400))
        return false;
    o.interval = v;
    return true;
}
// An empty file name is refused; any other text is stored as given.
bool set_output(std::string_view file, Options& o) {
    if (file.empty()) return false;
    o.output = file;
    return true;
}

// --help and --version act at once; the parser handles them by name.
constexpr OptionEntry kOptions[] = {
    {"--json", "", Owner::Any, "one JSON document on standard output, errors included", set_json,
     ""},
    {"--quiet", "", Owner::Any, "say nothing on success", set_quiet, ""},
    {"--help", "", Owner::Any, "this text", nullptr, ""},
    {"--version", "", Owner::Any, "the version", nullptr, ""},
    {"--depth", "N", Owner::Tree, "tree: expand N levels of groups", set_depth,
     "--depth needs a number of levels"},
    {"--values", "", Owner::Tree, "tree: show each property's value", set_values, ""},
    {"--watch", "", Owner::Stats, "stats: go on until interrupted", set_watch, ""},
    {"--interval", "SECONDS", Owner::Stats, "stats: seconds between readings (0.1 to 86400)",
     set_interval, "--interval needs a number of seconds from 0.1 to 86400"},
    {"--output", "FILE", Owner::Metrics, "metrics: replace FILE whole instead of printing",
     set_output, "--output needs a file"},
};

// Row order is the order of the --help listing and of the completion's command words. The fifth
// and sixth fields are needs_library and speaks_json: in this table only completion runs without
// the library, and only metrics and completion refuse --json.
constexpr CommandEntry kCommands[] = {
    {"tree", cmd_tree, Owner::Tree, Operands::Paths, true, true, "[PATH] [--depth N] [--values]",
     "the tree below PATH (default ROOT): groups, properties with\n"
     "access and type (and value), actions with their parameters"},
    {"get", cmd_get, Owner::Any, Operands::Paths, true, true, "PATH...", "property values"},
    {"set", cmd_set, Owner::Any, Operands::Paths, true, true, "PATH VALUE", "sets a property"},
    {"refresh", cmd_refresh, Owner::Any, Operands::Paths, true, true, "PATH",
     "reads a group afresh from the adapter"},
    {"describe", cmd_describe, Owner::Any, Operands::Paths, true, true, "PATH",
     "what a node is; an action's parameters"},
    {"do", cmd_do, Owner::Any, Operands::Action, true, true, "PATH/ACTION [Name=Value...]",
     "runs an action"},
    {"sessions", cmd_sessions, Owner::Any, Operands::None, true, true, "",
     "every iSCSI session: adapter, instance, target, portal,\n"
     "state, ISID and digests"},
    {"status", cmd_status, Owner::Any, Operands::None, true, true, "",
     "adapters, ports, instances and sessions at a glance;\n"
     "exit status 3 when something is unhealthy"},
    {"stats", cmd_stats, Owner::Stats, Operands::None, true, true, "[--watch] [--interval SECONDS]",
     "per session, target and instance: bytes and PDUs per second,\n"
     "digest errors, connection timeouts and login failures per\n"
     "interval (--json: one document per line per interval)"},
    {"metrics", cmd_metrics, Owner::Metrics, Operands::None, true, false, "[--output FILE]",
     "the counters and states in the Prometheus text format; FILE\n"
     "is replaced whole (textfile collector); not with --json"},
    {"complete", cmd_complete, Owner::Any, Operands::None, true, true, "WORD [ACTION]",
     "completions of a path or parameter (for the completion)"},
    {"completion", cmd_completion, Owner::Any, Operands::Shells, false, false, "bash",
     "the completion script: source <(zotactl completion bash)"},
};

// Joins pick(0) to pick(n-1) with single spaces. pick is a plain function pointer, so only a
// lambda without captures can be passed.
std::string shell_words(std::string_view (*pick)(std::size_t), std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += (out.empty() ? "" : " ") + std::string(pick(i));
    return out;
}

// The options a command takes: every command's (--json only where it
// speaks JSON) and its own.
std::string options_of(const CommandEntry& c) {
    std::string out;
    for (const OptionEntry& o : kOptions) {
        // For tree this gives "--json --quiet --help --version --depth --values"; for metrics
        // --json is dropped and --output added: "--quiet --help --version --output".
        if (o.owner != Owner::Any && o.owner != c.options) continue;
        if (o.name == "--json" && !c.speaks_json) continue;
        out += (out.empty() ? "" : " ") + std::string(o.name);
    }
    return out;
}

} // namespace

// Both tables are static arrays, so the returned spans stay valid for the whole run.
std::span<const CommandEntry> command_table() {
    return kCommands;
}
std::span<const OptionEntry> option_table() {
    return kOptions;
}

// Linear search with exact, case-sensitive matching; an unknown name gives nullptr.
const CommandEntry* find_command(std::string_view name) {
    for (const CommandEntry& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

const OptionEntry* find_option(std::string_view name) {
    for (const OptionEntry& o : kOptions)
        if (o.name == name) return &o;
    return nullptr;
}

std::string usage_text() {
    std::string out = "usage: zotactl [OPTIONS] COMMAND [ARGS...]\n"
                      "Shows and changes the Korvex/Tamrin adapters through the ZOTA management "
                      "library.\n\ncommands:\n";
    constexpr std::size_t kColumn = 40;
    for (const CommandEntry& c : kCommands) {
        std::string head = "  " + std::string(c.name);
        if (!c.args.empty()) head += " " + std::string(c.args);
        std::string_view help = c.help;
        bool first = true;
        // The first pass runs even when help is empty, so every command prints its head line. Each
        // pass takes the help up to the next newline, and later lines get an empty left part,
        // which indents them 40 spaces under the first.
        while (!help.empty() || first) {
            std::size_t nl = help.find('\n');
            std::string_view line = help.substr(0, nl);
            help = nl == std::string_view::npos ? std::string_view{} : help.substr(nl + 1);
            std::string left = first ? head : "";
            // A head that cannot leave two spaces before column 40 gets its own line, and its help
            // starts on the next line. A 39-character head is moved; a 38-character head stays and
            // gets two spaces.
            if (left.size() + 2 > kColumn) {
                out += left + "\n";
                left.clear();
            }
            out += left + std::string(kColumn - left.size(), ' ') + std::string(line) + "\n";
            first = false;
        }
    }
    out += "\noptions:\n";
    for (const OptionEntry& o : kOptions) {
        std::string head = "  " + std::string(o.name);
        if (!o.value.empty()) head += " " + std::string(o.value);
        // A head of 40 characters or more gets a single space instead, which also keeps the size_t
        // subtraction from wrapping.
        out += head + std::string(kColumn > head.size() ? kColumn - head.size() : 1, ' ') +
               std::string(o.help) + "\n";
    }
    out += "\n"
           "A path is display names from ROOT down, separated by '/', case ignored:\n"
           "  Korvex0/iSCSIPhysicalHBA0/LogicalHBA0/Target3/Login\n"
           "Secrets (names containing \"Secret\") are never taken from the command line:\n"
           "give \"-\" as the value and type it, or pipe it to standard input; their\n"
           "values are shown masked.\n"
           "Errors: \"zotactl: [PATH: ]MESSAGE (status CODE)\" on standard error; with\n"
           "--json also {\"error\": {[\"path\",] \"message\", \"status\", \"exit\"}} on standard\n"
           "output (get: that object beside each path it could not read).\n"
           "Exit status: 0 success, 1 the library refused or failed, 2 a usage error or a\n"
           "value the command does not take, 3 (status) unhealthy.\n"
           "The library's settings apply (ZOTA_DRIVER, ZOTA_HOST_ROOT, ZOTA_EMULATOR_SOCKET).\n";
    return out;
}

std::string bash_completion() {
    std::string commands =
        shell_words([](std::size_t i) { return kCommands[i].name; }, std::size(kCommands));
    // with_value and files are '|'-joined so they can be used as bash case patterns. files holds
    // the options whose value is FILE. common is the space-separated word list offered before any
    // command word.
    std::string with_value, files, common;
    for (const OptionEntry& o : kOptions) {
        if (!o.value.empty()) with_value += (with_value.empty() ? "" : "|") + std::string(o.name);
        if (o.value == "FILE") files += (files.empty() ? "" : "|") + std::string(o.name);
        if (o.owner == Owner::Any) common += (common.empty() ? "" : " ") + std::string(o.name);
    }
    std::string paths, actions, shells;
    // Commands with no operands get no case branch, so they fall through to the "*) COMPREPLY=()"
    // branch of the script.
    for (const CommandEntry& c : kCommands) {
        std::string* list = c.operands == Operands::Paths    ? &paths
                            : c.operands == Operands::Action ? &actions
                            : c.operands == Operands::Shells ? &shells
                                                             : nullptr;
        if (list) *list += (list->empty() ? "" : "|") + std::string(c.name);
    }
    std::string out =
        "# bash completion for zotactl, made by \"zotactl completion bash\" from the table\n"
        "# its parser reads: commands, their options, paths of the adapter tree, and an\n"
        "# action's parameter names after \"do PATH/ACTION\".\n"
        "_zotactl() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local words=() i skip=0\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        if ((skip)); then skip=0; continue; fi\n"
        "        case ${COMP_WORDS[i]} in\n";
    // In the generated loop, the word after a value option is skipped, so words holds only the
    // command and its operands. For "zotactl tree --depth 2 Ko<TAB>", words is (tree).
    if (!with_value.empty()) out += "        " + with_value + ") skip=1 ;;\n";
    out += "        -*) ;;\n"
           "        *) words+=(\"${COMP_WORDS[i]}\") ;;\n"
           "        esac\n"
           "    done\n"
           "    case $prev in\n";
    // The file branch is written first because bash's case takes the first pattern that matches,
    // and --output is also in with_value. Other value options complete nothing, so a number is
    // never offered a path.
    if (!files.empty())
        out += "    " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
    if (!with_value.empty()) out += "    " + with_value + ") COMPREPLY=(); return ;;\n";
    out += "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        local options\n"
           "        case ${words[0]-} in\n";
    // Each command gets a branch with the options from options_of. Before a command word,
    // ${words[0]-} is empty and the fallback offers only the common options.
    for (const CommandEntry& c : kCommands)
        out += "        " + std::string(c.name) + ") options=\"" + options_of(c) + "\" ;;\n";
    out += "        *) options=\"" + common +
           "\" ;;\n"
           "        esac\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    if ((${#words[@]} == 0)); then\n"
           "        COMPREPLY=($(compgen -W \"" +
           commands +
           "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local IFS=$'\\n'\n"
           "    case ${words[0]} in\n";
    if (!shells.empty())
        out += "    " + shells + ") COMPREPLY=($(compgen -W \"bash\" -- \"$cur\")); return ;;\n";
    // Once PATH/ACTION has been typed, it is words[1] and is passed as the second argument so
    // complete offers parameter names. Until then, only the path is completed. Errors go to
    // /dev/null, so a failed run just offers nothing.
    if (!actions.empty())
        out += "    " + actions +
               ")\n"
               "        if ((${#words[@]} >= 2)); then\n"
               "            COMPREPLY=($(zotactl complete \"$cur\" \"${words[1]}\" 2>/dev/null))\n"
               "        else\n"
               "            COMPREPLY=($(zotactl complete \"$cur\" 2>/dev/null))\n"
               "        fi ;;\n";
    if (!paths.empty())
        out += "    " + paths + ") COMPREPLY=($(zotactl complete \"$cur\" 2>/dev/null)) ;;\n";
    // Completions get no trailing space, so a completed path can be extended directly. IFS set to
    // newline above keeps each line of complete's output as one word.
    out += "    *) COMPREPLY=(); return ;;\n"
           "    esac\n"
           "    compopt -o nospace\n"
           "}\n"
           "complete -F _zotactl zotactl\n";
    return out;
}

// Takes exactly one argument, "bash"; anything else is a usage error. On success the script goes
// to standard output and the status is kExitOk.
int cmd_completion(const Options&, const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0] != "bash")
        return usage_error("completion takes the shell's name: bash");
    std::fputs(bash_completion().c_str(), stdout);
    return kExitOk;
}

} // namespace zotactl
