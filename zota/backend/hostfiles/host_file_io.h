// The four host files under /scratch/Zantrix: where they are, how a line is
// read, appended and rewritten, and the lock every writer takes.
//
// Several management processes on one host share these files, so every
// writer of a file (appends, rewrites, removals) holds one exclusive lock for
// the whole change: an fcntl write lock on a companion lock file that is
// never replaced, plus a mutex for the threads of this process (fcntl locks
// belong to the process). A rewrite goes to the file's temporary file, is
// flushed to disk and renamed over the original, so a writer that dies half
// way leaves the old file or the new one, never a mix. Readers take no lock.
//
// The files hold CHAP secrets as the user typed them: they and their
// temporaries are created and kept 0600 (the initiator names, which hold no
// secret, 0644), the directory 0700. Nothing here follows a symbolic link
// planted in place of the directory, a file, a temporary or a lock file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zota::files {

enum class File : std::uint8_t {
    InitiatorNames,        // intr_name.txt
    InitiatorLoginOptions, // intr_logopts.txt
    SavedTargets,          // savetgt.txt
    SendTargetPortals,     // savestp.txt
};

struct FileInfo {
    const char* name;  // "savetgt.txt"
    const char* temp;  // "temp_tgt.txt", the rewrite's temporary
    const char* label; // "savetgt", as the log lines call it
    unsigned mode;
};
const FileInfo& info(File file);

// One limit for every reader of every file. A field holds at most 255
// characters (values travel in 256-byte buffers), so the longest line any
// writer can produce (21 fields, 20 commas, the newline) is 5,376 bytes.
inline constexpr std::size_t kMaxField = 255;
inline constexpr std::size_t kMaxLine = 8192;

// "<host root>/scratch/Zantrix" and a file in it.
std::string dir_path();
std::string path(File file);

// Makes sure the directory exists: "/scratch" is created 0755 only when it is
// missing (an existing one is never touched: on ESXi it is a link to a
// datastore), "/scratch/Zantrix" 0700 when missing. 0, or 1 when the
// directory cannot be made or is not a directory.
std::uint32_t prepare_dir();

// Whether the file exists (and is a regular file, not a link).
bool exists(File file);

enum class Read : std::uint8_t { Ok, Missing, TooLong, Failed };
// Every line of the file, newline removed. TooLong when a line does not fit
// kMaxLine; lines before it are in out.
Read read_lines(File file, std::vector<std::string>& out);

// The same lines, shared: a file that has not changed since it was last
// read (same file, size and modification time) is not read again, so the
// readers that look up one line per target stay cheap on a host with
// thousands of saved lines. Never null; empty unless Ok or TooLong.
using Lines = std::shared_ptr<const std::vector<std::string>>;
Lines read_shared(File file, Read* result = nullptr);

// What a reader makes of the shared lines (an index of them), kept with the
// reading it was made from: it is made again only when that reading is
// replaced, which is when the file changed (as read_shared tells) or this
// process wrote it, so it always answers as the file stands. kind tells one
// reader's view from another's (the address of a constant of the reader's);
// make runs with no lock held and may keep the lines it is given.
using View = std::shared_ptr<const void>;
using MakeView = std::function<View(const Lines& lines)>;
View read_view(File file, const void* kind, const MakeView& make, Read* result = nullptr);

// Field n (1-based) of a line, counting commas; a field the line does not
// have reads as empty.
std::string_view field(std::string_view line, std::size_t n);
std::size_t comma_count(std::string_view line);
// Whole fields, without regard to case: "3260" never matches "326".
bool same(std::string_view a, std::string_view b);

// A value that can go into a field: at most kMaxField characters, no comma,
// no CR, LF or other control character.
bool field_ok(std::string_view value);
// Checks every value; on the first bad one records status 6 with a message
// naming what is wrong (never the value: it may be a secret) and returns 6.
std::uint32_t check_fields(std::initializer_list<std::string_view> values);

// Appends one line (newline included by the caller) under the file's lock,
// unless a line already in the file makes duplicate() true; *written tells
// which. 0, or 1 (status recorded) when the lock or the write failed. The
// line is written whole or not at all: a failed write (a full disk) cuts the
// file back to its length before the append.
std::uint32_t append_unless(File file, std::string_view line,
                            const std::function<bool(std::string_view)>& duplicate,
                            bool* written = nullptr);
inline std::uint32_t append(File file, std::string_view line) {
    return append_unless(file, line, nullptr);
}

// What a rewrite does with one line of the file.
struct Edit {
    enum Kind : std::uint8_t { Keep, Drop, Replace } kind = Keep;
    std::string replacement; // whole line with its newline, for Replace
};
using Editor = std::function<Edit(std::string_view line)>;

// What a rewrite adds at the end, asked once every line has been edited
// (the editor can note what it did not find); empty for nothing.
using Tail = std::function<std::string()>;

// Rewrites the file under its lock: each line is kept, dropped or replaced in
// place, then the tail is appended. Nothing is written when nothing changes.
// A missing file reads as empty. A line that does not fit kMaxLine, a failed
// lock or a failed write fails with 1 (status recorded) and leaves the file
// as it was. *changed counts the lines dropped, replaced or appended.
std::uint32_t rewrite(File file, const Editor& edit, const Tail& tail = nullptr,
                      std::size_t* changed = nullptr);

// Why a line is bad, or nullptr for a sound one.
using LineFault = std::function<const char*(std::string_view line)>;

// What a repair found in one file.
struct Repair {
    std::size_t lines = 0;   // lines the file held
    std::size_t dropped = 0; // of them, taken out
    // Each reason with its count, in the order first met.
    std::vector<std::pair<const char*, std::size_t>> reasons;
};

// Takes the bad lines out of the file under its lock, keeping every sound
// line in its order: those fault() names and those past kMaxLine. A last
// line without its line end is judged by fault() and, when given, by
// unended() too (whether it can be told from a line cut short): kept when
// sound (and ended if the file is rewritten), else taken out as cut short.
// Before the file is
// replaced, it is kept as it was beside it as "<name>.bad" (0600; a copy
// kept before is replaced by the newer one); when that copy cannot be made
// the file is left untouched. 0 (a missing file too), or 1 (status
// recorded) when the file cannot be read, copied or rewritten.
std::uint32_t repair(File file, const LineFault& fault, Repair* out,
                     const LineFault& unended = nullptr);

// Deletes the file under its lock; a missing file is not an error.
std::uint32_t remove(File file);

// Puts the file back to its mode (a file from an older version may be 0644).
void secure(File file);

// While a hold is alive, no file is changed: appends, rewrites, repairs and
// removals answer 0 without writing, and the log names what was held back.
// A start-up that could not identify every adapter port holds the writes:
// the names its lines would carry may not be the ports' own, and a line
// written under a neighbour's name would mislead every later start-up.
class WriteHold {
  public:
    explicit WriteHold(bool hold);
    ~WriteHold();
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

  private:
    bool hold_;
};
bool writes_held();

// Test seams: called between writing the temporary file and renaming it;
// the write(2) every writer of these files goes through (a test makes the
// disk full).
extern void (*before_rename_hook)(File file);
extern ssize_t (*write_call)(int fd, const void* data, std::size_t size);

} // namespace zota::files
