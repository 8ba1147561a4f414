// Secrets (CHAP secrets and the like) never come from the command line,
// where every user of the host can read them in the process list: the
// command line carries "-" and the value is read from standard input, or
// typed at a prompt without echo when standard input is a terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zotactl {

// Reads one secret for name: one line of standard input (its line end
// removed), or the answer to a prompt on the terminal. Nothing on EOF.
std::optional<std::string> read_secret(std::string_view name);

// Overwrites a string that held a secret before it is freed.
void forget(std::string& secret);

// How a secret value is shown: masked, yet telling set from unset.
std::string masked(std::string_view value);

} // namespace zotactl
