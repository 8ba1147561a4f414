/*
 * Batches the lines a start-up adds to the host files so that each file is rewritten once.
 * zota_gather_startup_lines() opens the single Gathering. While it is open, gathered() hands
 * callers its lists to fill instead of writing. zota_write_gathered_lines() closes it and passes
 * each list to write_new_lines(), which adds, in one rewrite, only the lines whose keys the file
 * and the list do not already hold. Target lines that were written then pass their options on to
 * their targets.
 */
#include "zota/backend/hostfiles/host_file_gather.h"

#include "zota/backend/hostfiles/host_file_nodes.h"
#include "zota/backend/hostfiles/host_files.h"
#include "zota/core/debug_log.h"

#include <cctype>
#include <optional>
#include <unordered_set>

namespace zota::files {

namespace {

// The open gathering (held under the library lock, as start-up runs).
struct Gathering {
    std::vector<NewLine> targets; // savetgt.txt
    std::vector<NewLine> options; // intr_logopts.txt
};
// An empty optional means no gathering is open.
std::optional<Gathering> open_gathering;

} // namespace

std::string key_of(std::string_view line, std::size_t n) {
    std::string key;
    // For example, n = 2 on "A,B,C" gives "a\nb\n". A missing field adds only its '\n', so the
    // field count still shows in the key.
    for (std::size_t i = 1; i <= n; ++i) {
        for (char ch : field(line, i))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        key += '\n';
    }
    return key;
}

std::uint32_t write_new_lines(File file, std::size_t key_fields, std::vector<NewLine>& lines) {
    if (lines.empty()) return 0;
    std::unordered_set<std::string> present;
    const std::uint32_t s = rewrite(
        file,
        [&](std::string_view l) {
            // Every existing line is kept, and only its key is recorded.
            present.insert(key_of(l, key_fields));
            return Edit{};
        },
        [&] {
            std::string tail;
            for (NewLine& n : lines) {
                // Nothing is saved for a target that is no longer shown.
                if (n.for_target && zota_deref(n.target) == nullptr) continue;
                // Inserting into the same set also drops a later line of the list whose key an
                // earlier one already took.
                if (!present.insert(n.key).second) continue;
                tail += n.line;
                n.written = true;
            }
            return tail;
        });
    if (s != 0) {
        // A failed rewrite wrote nothing, so no line may count as written, and no target inherits
        // options.
        for (NewLine& n : lines)
            n.written = false;
        return s;
    }
    // A new target starts with the options of where it was found.
    for (const NewLine& n : lines)
        if (n.inherit && n.written) inherit_options(zota_deref(n.target), n.options);
    return 0;
}

std::vector<NewLine>* gathered(File file) {
    if (!open_gathering) return nullptr;
    switch (file) {
    case File::SavedTargets:
        return &open_gathering->targets;
    case File::InitiatorLoginOptions:
        return &open_gathering->options;
    default:
        return nullptr;
    }
}

} // namespace zota::files

bool zota_gather_startup_lines() {
    // A second call while one gathering is open is refused, and the open one is kept.
    if (zota::files::open_gathering) return false;
    zota::files::open_gathering.emplace();
    return true;
}

std::uint32_t zota_write_gathered_lines() {
    using namespace zota::files;
    if (!open_gathering) return 0;
    Gathering g = std::move(*open_gathering);
    // The gathering is closed before the writes, so anything that asks gathered() from now on
    // writes at once instead of adding to a list no one would write.
    open_gathering.reset();
    const std::uint32_t targets = write_new_lines(File::SavedTargets, kTargetLineKey, g.targets);
    const std::uint32_t options =
        write_new_lines(File::InitiatorLoginOptions, kInitiatorOptionsKey, g.options);
    if (targets != 0 || options != 0)
        pdebug(ZOTA_LOG_BACKEND, ZOTA_ERROR,
               "%s: the start-up's new lines not all written (savetgt.txt %u, intr_logopts.txt "
               "%u); the next start-up writes them again\n",
               __func__, targets, options);
    // The saved targets file's status is reported before the options file's.
    return targets != 0 ? targets : options;
}
