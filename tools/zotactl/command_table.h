// zotactl's commands and options: the one table that the parser, --help and
// the bash completion are all made from, so that none of them can know a
// word the others do not.
#pragma once

#include "tools/zotactl/commands.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zotactl {

using Command = int (*)(const Options&, const std::vector<std::string>&);

// Whose an option is: every command's, or one command's own.
enum class Owner : std::uint8_t { Any, Tree, Stats, Metrics };

// What a command's words are, for the completion.
enum class Operands : std::uint8_t {
    None,   // nothing to complete
    Paths,  // paths of the adapter tree
    Action, // an action's path, then its Name= parameters
    Shells, // a shell's name
};

struct OptionEntry {
    std::string_view name;  // "--depth"
    std::string_view value; // "N" when it takes a value, "" otherwise
    Owner owner;
    std::string_view help;
    // Takes the value (or, for a flag, ""); false when the value is refused.
    bool (*apply)(std::string_view value, Options& o);
    std::string_view refusal; // the usage error for a refused value
};

struct CommandEntry {
    std::string_view name;
    Command run;
    Owner options; // the options of its own it takes (Any: none)
    Operands operands;
    bool needs_library;    // false: runs without opening the library
    bool speaks_json;      // takes --json
    std::string_view args; // "PATH VALUE"
    std::string_view help; // lines after the first are indented under it
};

std::span<const CommandEntry> command_table();
std::span<const OptionEntry> option_table();

const CommandEntry* find_command(std::string_view name);
const OptionEntry* find_option(std::string_view name);

// The --help text.
std::string usage_text();
// A bash completion script for zotactl.
std::string bash_completion();

} // namespace zotactl
