// Holding back the signals that end a process while the library does
// something that must not stop half-way: writing an adapter's flash. A
// firmware image written in part can leave the adapter unusable, and the
// signal may reach any thread of the client's process, not only the one
// running the action, so a thread's signal mask is not enough.
#pragma once

namespace zota {

// While one lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT are recorded instead
// of acted on, for the whole process; signals the process ignores stay
// ignored. At its end the client's own handling is put back and the first
// signal held is sent to the process again, so the client ends (or handles
// it) as it would have, only later. A client that asked the library to leave
// its signals alone gets a hold that does nothing.
class TerminationHold {
  public:
    TerminationHold();
    ~TerminationHold();
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;

  private:
    bool active_ = false;
};

// The first signal held by the hold now in force; 0 when none.
int held_signal();

// Whether holds touch the process's signals (the default) or do nothing.
void set_signal_hold(bool enabled);
bool signal_hold_enabled();

} // namespace zota
