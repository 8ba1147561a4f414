#include "zota/backend/adapter/startup_phases.h"

namespace zota::startup {
namespace {

// Written by the start-up under the library lock only.
PhaseTimes times{};

} // namespace

const PhaseTimes& phase_times() {
    return times;
}

void reset_phase_times() {
    times.fill(0);
}

PhaseTimer::~PhaseTimer() {
    times[static_cast<std::size_t>(phase_)] += std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - start_)
                                                   .count();
}

} // namespace zota::startup
