// SPDX-License-Identifier: MIT
// The power summary printed for status bars and scripts: zelvora --status
// (once, the instantaneous rate) and --watch (a line at each change, the
// averaged rate). Neither needs a display or starts an application. Names
// that come from the supplies are printed with their control characters
// escaped, and the JSON is valid UTF-8 whatever bytes they hold.
#pragma once

#include "services/power/PowerSummary.h"

#include <cstdio>
#include <string>

namespace osp::rt::statusline {

// "BAT0: 60%, Discharging, 3h 00min remaining, health 83%": the name and
// ": " only when name is not empty.
std::string battery_line(const std::string& name, int level, power::PowerState state, std::optional<int> minutes,
                         std::optional<int> health);
// "MX Master 3 80%" or "K380 Low": a peripheral in a few words (its folder
// name where it says no model).
std::string device_words(const power::DeviceSummary& d);
// One line per battery, then "all: ..." for them together, then
// "device NAME: ..." per peripheral; "no battery" when none could be read.
std::string status_text(const power::PowerSummary& s);
// The batteries together, without a name, then "; " and the peripherals:
// --watch's line.
std::string watch_text(const power::PowerSummary& s);

// The levels at which a bar shows the battery as low and critical (0: never).
struct Levels {
    int low = 20;
    int critical = 5;
};
// "charging", "discharging", "full", "low" or "critical": the class a bar
// styles the battery by (Waybar's custom module).
std::string bar_class(const power::PowerSummary& s, Levels levels);
// One line of JSON: the batteries together, each of them and each
// peripheral, with the keys a Waybar custom module reads (text, tooltip,
// class, percentage) beside them.
std::string status_json(const power::PowerSummary& s, Levels levels = {});

enum class Format { Text, Json };

// Prints the summary of root once; 0, or 1 when no battery could be read.
int print_status(const std::string& root, Format format, std::FILE* out, Levels levels = {});

// Prints a line now and at each change until the output fails or its
// reader goes (an error or hang-up on out's descriptor, as tail -f watches
// it), or a signal ends the process. Wakes on the power_supply source's
// events, and reads every pollMs (0: the source's own interval, at most
// PowerTracker::kSampleMs so that the average has readings). Each tick reads
// the files kept open from the last walk; the folder is walked only when a
// supply may have come or gone. Returns 1 when it can no longer write.
int watch_status(const std::string& root, Format format, int pollMs, std::FILE* out, Levels levels = {});

}  // namespace osp::rt::statusline
