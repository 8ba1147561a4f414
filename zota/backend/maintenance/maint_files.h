// The host files of adapter maintenance: image files read whole into memory,
// and the output files (FAT data, configuration dumps, core dump) that an
// action creates. Names come from action parameters, so every name is bounded
// and opened beneath the host root (common/open_beneath.h: nothing outside it,
// no link another user planted on the way), an image is read once and never
// re-opened, and an output file is always a new file: an existing file or a
// link in its place is refused, never truncated, unlinked or followed.
#pragma once

#include "common/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zota::maint {

enum class FileError {
    None,
    BadName,  // empty, too long, or with a ".." component
    Missing,  // does not exist
    Exists,   // an output file that is already there (or a link)
    NotFile,  // not a regular file
    TooLarge, // larger than the cap
    Short,    // fewer bytes could be read than the file's size
    Io,       // any other failure of the system
    Refused,  // leads outside the host root or through a planted link
};
const char* file_error_text(FileError e);

// A parameter's file name as a name within the host root (relative names lie
// under the root's "/"), bounded to PATH_MAX with the root; false when it does
// not fit or the name is empty or climbs with "..".
bool resolve_host_file(const char* name, std::string* out);

// Reads a regular file whole (not through a link) into `out`, refusing one
// larger than `cap` bytes or one that ends before its size says. A Refused
// name is explained, naming the path, in `refusal`.
FileError read_whole_file(const std::string& host_file, std::size_t cap,
                          std::vector<std::uint8_t>* out, std::string* refusal = nullptr);

// A new output file, mode 0600, in a directory opened beneath the host root.
// It is written under a temporary name in that directory and takes its own
// name only when complete (commit): an action that fails half way leaves
// nothing under that name, and no temporary either, so the operator's next
// attempt goes ahead. An existing file or a link under the name is refused,
// never truncated, replaced or followed.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    FileError create(const std::string& host_file);
    // Why the last create was Refused, naming the path.
    const std::string& refusal() const { return refusal_; }
    // Writes all of data; false on the first failure (errno kept).
    bool write(std::span<const std::uint8_t> data);
    // Flushes the file to disk and gives it its name, unless a file took
    // that name meanwhile; false (and the temporary removed) on a failure.
    bool commit();
    // Removes the temporary file; nothing is left behind.
    void discard();
    bool is_open() const { return fd_.valid(); }

  private:
    zota::UniqueFd fd_;
    zota::UniqueFd dir_;
    std::string name_, temp_; // within dir_
    std::string refusal_;
};

} // namespace zota::maint
