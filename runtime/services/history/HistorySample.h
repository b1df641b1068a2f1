// SPDX-License-Identifier: MIT
// One sample of a battery's history: what its log keeps a line of. The
// line is words separated by single spaces, '-' for a value the battery
// did not give, so that a torn or foreign line is told from a whole one.
#pragma once

#include "services/power/PowerSummary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osp::rt::history {

struct Sample {
    std::int64_t time = 0;  // seconds since the epoch
    int level = 0;          // percent
    power::PowerState state = power::PowerState::Unknown;
    // Energy (µWh, µW) or charge (µAh, µA), as the kernel gives them.
    bool energy = true;
    std::optional<long> now, full, design, rate;
    std::optional<int> cycles;
    // Mice, keyboards, headsets: their names and levels.
    std::vector<std::pair<std::string, int>> peripherals;

    bool charging() const { return state == power::PowerState::Charging; }
    bool operator==(const Sample&) const = default;
};

// The line for s, with its newline.
std::string format_line(const Sample& s);
// False for anything but a whole line of format_line (newline excluded).
bool parse_line(std::string_view line, Sample& out);

// The state as one letter in the log ("C", "D", "N", "F", "U").
char state_letter(power::PowerState s);

}  // namespace osp::rt::history
