// How far the long action now running has got: a firmware update, a core
// dump, a FAT or event-log read. The action's handler says what it will do
// and counts what it has done; a client polls ZOTA_get_progress from another
// thread while its ZOTA_do_action runs (the library runs one action at a
// time, so there is one record for the process).
#pragma once

#include <cstdint>

namespace zota::progress {

// Reporting for one action, for the life of the object: the action's name,
// the number of parts it has (components, segments) and the bytes of them
// all. Totals given here are final (less what is skipped); with bytes 0 they
// are not known and grow as the action learns them (add_parts).
class Scope {
  public:
    Scope(const char* action, std::uint32_t parts, std::uint64_t bytes);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    bool owner_ = false; // an action inside another reports into the outer one
};

// The next part begins: its name ("flash type 9", "segment 4"), its bytes
// and the chunks it is sent or read in (0 when not known).
void part(const char* name, std::uint64_t bytes, std::uint32_t chunks);
// A part found not to be needed after all: the totals shrink by it.
void skip_part(std::uint64_t bytes);
// More totals learnt as the action goes (a core dump learns its segments
// one component at a time).
void add_parts(std::uint32_t parts, std::uint64_t bytes);
// The totals, now known and final (a read that first asks for its size).
void totals(std::uint32_t parts, std::uint64_t bytes);
// Bytes done in the current part, as one chunk.
void chunk_done(std::uint64_t bytes);

// Whether an action is reporting now (tests and the library's own checks).
bool active();

} // namespace zota::progress
