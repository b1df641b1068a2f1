// The power summary printed for status bars and scripts: zelvora --status
// (once, the instantaneous rate) and --watch (a line at each change, the
// averaged rate). Neither needs a display or starts an application.
#pragma once

#include "services/power/PowerSummary.h"

#include <cstdio>
#include <string>

namespace osp::rt::status {

// "BAT0: 60%, Discharging, 3h 00min remaining, health 83%": the name and
// ": " only when name is not empty.
std::string battery_line(const std::string& name, int level, power::PowerState state, std::optional<int> minutes,
                         std::optional<int> health);
// One line per battery, then "all: ..." for them together; "no battery"
// when none could be read.
std::string status_text(const power::PowerSummary& s);
// The batteries together, without a name: --watch's line.
std::string watch_text(const power::PowerSummary& s);
// One line of JSON: the batteries together and each of them.
std::string status_json(const power::PowerSummary& s);

enum class Format { Text, Json };

// Prints the summary of root once; 0, or 1 when no battery could be read.
int print_status(const std::string& root, Format format, std::FILE* out);

// Prints a line now and at each change until the output fails (the reader
// went away) or a signal ends the process. Wakes on the power_supply
// source's events, and reads every pollMs (0: the source's own interval,
// at most PowerTracker::kSampleMs so that the average has readings).
// Returns 1 when the output failed.
int watch_status(const std::string& root, Format format, int pollMs, std::FILE* out);

} // namespace osp::rt::status
