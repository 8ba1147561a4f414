// Lines added to a host file in one write: the target lines of a load from
// the firmware, and during a start-up every line it adds on its own (the
// target lines of every port's targets, the default initiator login options
// of every logical HBA without a line), so that each file is written once
// per start-up instead of once per logical HBA.
#pragma once

#include "zota/backend/hostfiles/host_file_io.h"
#include "zota/backend/hostfiles/host_file_lines.h"
#include "zota/core/hierarchy.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zota::files {

// One line to add unless the file already has one with the same key.
struct NewLine {
    std::string key;  // the line's key fields, as key_of() makes them
    std::string line; // whole, with its newline
    // For a target line: the target (a target no longer shown by the time
    // of the write gets no line) and, when it is to take them once the line
    // is written, the options the line carries.
    bool for_target = false;
    zota_node_ref target;
    bool inherit = false;
    LoginOptions options;
    bool written = false;
};

// The first n fields of a line, without regard to case: the key a line is
// matched on (6 for a target line: names, target, address and port; 3 for a
// logical HBA's initiator options line).
std::string key_of(std::string_view line, std::size_t n);
inline constexpr std::size_t kTargetLineKey = 6;
inline constexpr std::size_t kInitiatorOptionsKey = 3;

// Writes the lines the file lacks (nor an earlier one of the list) in one
// rewrite, under the file's lock (what another process wrote since is
// seen), and gives each target whose line was written its options. 0, or
// the rewrite's status (nothing written, no target changed).
std::uint32_t write_new_lines(File file, std::size_t key_fields, std::vector<NewLine>& lines);

// The start-up's gathering of the file's new lines, or null when none is
// open: whoever adds start-up lines puts them here instead of writing.
std::vector<NewLine>* gathered(File file);

} // namespace zota::files
