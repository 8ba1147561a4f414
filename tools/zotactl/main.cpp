// zotactl: the management command line of the ZOTA library. It sees the
// adapters' whole tree, reads and sets properties and runs actions, through
// the library's public interface alone.
#include "tools/zotactl/command_table.h"
#include "tools/zotactl/commands.h"
#include "tools/zotactl/library.h"
#include "tools/zotactl/output.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zotactl;

// An argument that looks like an option. "-" (read standard input) and
// negative numbers are values.
bool is_option(std::string_view a) {
    // A value is either the bare "-" (size 1) or a dash followed by a digit: "-" and "-5" are
    // values, while "-h", "--json" and "--" are options.
    return a.size() > 1 && a[0] == '-' && !std::isdigit(static_cast<unsigned char>(a[1]));
}

// "--depth and --values belong to tree".
std::string belongs(Owner owner, std::string_view command) {
    // Collects, in table order, every option owned by owner and joins them as one name, "a and b",
    // or "a, b and c". Example: {--depth, --values} puts "" before the first name and " and "
    // before the last, then the plural verb.
    std::vector<std::string_view> names;
    for (const OptionEntry& o : option_table())
        if (o.owner == owner) names.push_back(o.name);
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += std::string(i == 0                  ? ""
                           : i + 1 == names.size() ? " and "
                                                   : ", ") +
               std::string(names[i]);
    return out + (names.size() == 1 ? " belongs to " : " belong to ") + std::string(command);
}

// The first command whose options field equals owner; an empty view when no command claims that
// owner.
std::string_view owner_command(Owner owner) {
    for (const CommandEntry& c : command_table())
        if (c.options == owner) return c.name;
    return "";
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    // --json decides how even a usage error met before it is told.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--json") o.json = true;
    // The scan stops at "--", so a literal "--json" given as a value after it does not switch
    // output; it runs before the main loop because that loop's usage errors already read this
    // flag.
    set_json_errors(o.json);

    // Options owned by Any mix with anything; the first command-specific option fixes this, and a
    // later option of another owner is refused.
    Owner used = Owner::Any; // whose options the command line gave
    std::vector<std::string> words;
    bool only_values = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Words are the non-options plus everything after the first "--", so a second "--" becomes
        // a word.
        if (only_values || !is_option(a)) {
            words.emplace_back(a);
            continue;
        }
        if (a == "--") {
            only_values = true;
            continue;
        }
        // Help and version answer at once, before the command or any later argument is checked.
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text().c_str(), stdout);
            return kExitOk;
        }
        if (a == "--version") {
            std::puts("zotactl " RAVADE_VERSION_TEXT);
            return kExitOk;
        }
        // With no '=' in the argument, eq is npos and the substring is the whole argument, so both
        // "--x=v" and "--x v" find the same entry.
        std::size_t eq = a.find('=');
        const OptionEntry* option = find_option(a.substr(0, eq));
        if (option == nullptr || option->apply == nullptr)
            return usage_error("unknown option \"" + std::string(a) + "\"");
        std::string_view value;
        // An option that takes a value takes the next argument even if it starts with a dash. When
        // it is last on the line, it gets an empty value that apply may refuse. An option without
        // a value rejects any "=".
        if (!option->value.empty())
            value = eq != std::string_view::npos ? a.substr(eq + 1)
                    : i + 1 < argc               ? std::string_view(argv[++i])
                                                 : std::string_view{};
        else if (eq != std::string_view::npos)
            return usage_error(std::string(option->name) + " takes no value");
        if (!option->apply(value, o)) return usage_error(std::string(option->refusal));
        if (option->owner != Owner::Any) {
            if (used != Owner::Any && used != option->owner)
                return usage_error("options of two commands");
            used = option->owner;
        }
    }
    if (words.empty()) return usage_error("no command given");
    const CommandEntry* command = find_command(words[0]);
    if (command == nullptr) return usage_error("unknown command \"" + words[0] + "\"");
    // Options given must belong to the chosen command; the error names the command that does own
    // them, found through owner_command.
    if (used != Owner::Any && used != command->options)
        return usage_error(belongs(used, owner_command(used)));
    if (o.json && !command->speaks_json)
        return usage_error(
            std::string(command->name) + " takes no --json" +
            (command->run == cmd_metrics ? ": it speaks the Prometheus text format only" : ""));
    words.erase(words.begin());
    // Commands that need no library run without opening a Session at all.
    if (!command->needs_library) return command->run(o, words);

    Session library;
    // When the library cannot start, status still reports health through its fallback; every other
    // command reports the library's last status and exits by its code.
    if (!library.open()) {
        if (command->run == cmd_status) return cmd_status_without_library(o);
        return report_library_general(o, last_status());
    }
    return command->run(o, words);
}
