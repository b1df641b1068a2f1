// SPDX-License-Identifier: MIT
// The machine's batteries as the platform's own services show them: the
// status output, the tray's tooltip and the low-battery warnings. Built by
// PowerTracker (sampled over time, the time left averaged) or by
// read_power_summary (one reading, the instantaneous rate). The
// application's own six estimates never come from here.
#pragma once

#include "battery/PowerReading.h"

#include <optional>
#include <string>
#include <vector>

namespace osp::rt::power {

// "Charging", "Discharging", "Not charging", "Full", "Unknown" (as acpi -b
// prints them).
const char* state_name(PowerState s);
// The same in lower case with underscores, for JSON: "not_charging".
const char* state_key(PowerState s);

struct BatterySummary {
    std::string name;  // the supply's folder name: "BAT0"
    int level = 0;     // percent, 0 to 100
    PowerState state = PowerState::Unknown;
    // To empty while discharging, to full while charging; none while the rate
    // is zero or unknown, or not settled yet.
    std::optional<int> minutesLeft;
    // energy_full over energy_full_design (or the charge pair), in percent;
    // none when the battery does not say.
    std::optional<int> healthPercent;
};

// A peripheral's battery (a mouse, a keyboard, a headset: scope Device),
// listed beside the machine's and never counted in it.
struct DeviceSummary {
    std::string name;           // the supply's folder name: "hidpp_battery_0"
    std::string model;          // "MX Master 3", "" when not said
    std::optional<int> level;   // percent, when the device says one
    std::string capacityLevel;  // "Low", "Normal", ... when it says only that
    PowerState state = PowerState::Unknown;

    bool operator==(const DeviceSummary& o) const {
        return name == o.name && model == o.model && level == o.level && capacityLevel == o.capacityLevel &&
               state == o.state;
    }
};

struct PowerSummary {
    // False when no system battery could be read: nothing else holds then.
    bool present = false;
    // Level of all batteries together (total_percent): their unrounded
    // levels weighed by their full energy (total energy over total full
    // energy, as upower combines them, when each level is its energy ratio),
    // else the levels' mean.
    int level = 0;
    // A charger is online or a battery charges (as the runtime's own
    // BatterySource::charging says).
    bool charging = false;
    // Combined: Charging when any battery charges, else Discharging when any
    // discharges, else Full when all are full, else NotCharging / Unknown.
    // Each battery's Unknown is read first: discharging with no charger
    // online; charging with one online and the energy rising.
    PowerState state = PowerState::Unknown;
    // Of the batteries together, to empty while discharging, to full while
    // charging; none when unknown (rate zero, not settled, not said).
    std::optional<int> minutesLeft;
    // Of the batteries together (summed full over summed design).
    std::optional<int> healthPercent;
    std::vector<BatterySummary> batteries;  // sorted by name
    std::vector<DeviceSummary> devices;     // peripherals, sorted by name

    bool operator==(const PowerSummary&) const;
    bool operator!=(const PowerSummary& o) const { return !(*this == o); }
};

// "1h 05min", "45min", or "unknown".
std::string format_minutes(std::optional<int> minutes);

}  // namespace osp::rt::power
