// SPDX-License-Identifier: MIT
#include "loop/Clock.h"

#include <ctime>

namespace osp::rt {

// Reads the monotonic clock in nanoseconds and reports whole milliseconds since construction, so
// changes to the wall clock do not move deadlines.
static std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

RealClock::RealClock() : originNs_(monotonic_ns()) {}

std::int64_t RealClock::now_ms() const { return (monotonic_ns() - originNs_) / 1000000; }

}  // namespace osp::rt
