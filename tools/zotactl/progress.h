// What zotactl shows while a long action runs: on a terminal, one line with
// a bar, the part under way, the rate and the time left; with --json, one
// JSON object a line on standard error (standard output keeps its one
// document). Fed by polling the library's progress record.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <zota.h>

namespace zotactl {

struct ProgressFigures {
    double rate = 0;          // bytes a second over the last few seconds; 0 not known
    double seconds_left = -1; // -1 not known
    double fraction = -1;     // of the whole; -1 not known
};

// The rate and time left from the samples of one action. Pure, for tests.
class ProgressRate {
  public:
    // A reading at elapsed milliseconds.
    ProgressFigures add(const ZOTA_PROGRESS& p);

  private:
    std::deque<std::pair<std::uint64_t, std::uint64_t>> samples_; // elapsed ms, bytes done
};

// The terminal line for a reading ("[####......]  42% ...").
std::string progress_line(const ZOTA_PROGRESS& p, const ProgressFigures& f, std::size_t width);
// The JSON event for a reading, on one line.
std::string progress_event(const ZOTA_PROGRESS& p, const ProgressFigures& f);

class ProgressView {
  public:
    ProgressView(std::string action, bool terminal, bool json)
        : action_(std::move(action)), terminal_(terminal), json_(json) {}
    // Called a few times a second while the action runs.
    void poll();
    // The action has ended: the terminal line is cleared.
    void finish();

  private:
    std::string action_;
    bool terminal_, json_;
    bool told_held_ = false, shown_ = false;
    std::uint64_t last_bytes_ = ~0ull;
    std::uint32_t last_part_ = ~0u;
    ProgressRate rate_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

} // namespace zotactl
