// SPDX-License-Identifier: MIT
// One reading of the machine's power supplies, as numbers: what the battery
// source takes once a wake and hands to everything that shows the battery
// (the application's level, the indicator, the tray, the warnings, the time
// left, the history). The values keep the kernel's units; the rules that
// combine them live beside the type so that every reader combines alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osp::rt::power {

// As the kernel's status attribute says it; Unknown when it says nothing
// that we know.
enum class PowerState { Unknown, Charging, Discharging, NotCharging, Full };

PowerState power_state_of(const std::string& status);

struct BatteryReading {
    std::string name;   // the supply's folder name: "BAT0"
    std::string model;  // model_name, "" when not said
    PowerState state = PowerState::Unknown;
    std::optional<long> capacity;  // percent, as the firmware says it (may pass 100)
    std::string capacityLevel;     // "Normal", "Low", "Critical", "Full", ...; "" when not said
    // Energy (µWh, µW) or charge (µAh, µA), chosen by which full value the
    // battery gives (energy_full, else charge_full, else the _design ones).
    // Rates are magnitudes: some drivers sign current_now by its direction.
    bool energy = true;
    std::optional<long> now, full, design, rate;
    // voltage_now, else voltage_min_design, µV: turns charge into energy
    // (read for batteries in charge units only).
    std::optional<long> voltage;
    std::optional<long> cycleCount;

    bool operator==(const BatteryReading&) const = default;
};

struct PowerReading {
    bool ok = false;             // the folder could be listed
    bool chargerOnline = false;  // a mains, USB or wireless supply is online
    // Every charger's online file and every battery's status was read: a
    // charger that is not online is known to be out.
    bool chargerKnown = true;
    // When these values were first read, on the loop's monotonic clock (0:
    // not said). A source hands the same reading again while nothing in it
    // changes, so this is not the time of the latest reading.
    std::int64_t timeMs = 0;
    std::vector<BatteryReading> batteries;  // system batteries, sorted by name
    std::vector<BatteryReading> devices;    // peripherals (scope Device): never the machine's
};

// The same values (whenever each was read).
bool same_values(const PowerReading& a, const PowerReading& b);

// A battery's level in percent, not rounded: capacity where the firmware
// gives it (held to 0..100), else now over full, else the middle of the
// capacity_level band (Full 100, High 80, Normal 50, Low 15, Critical 5);
// none when it says none of them.
std::optional<double> battery_percent(const BatteryReading& b);

// now, full and design in µWh: charge turned into energy at the battery's
// voltage; none without a voltage. For energy units the values as they are.
struct BatteryAmounts {
    double now = 0, full = 0, design = 0, rate = 0;
    bool haveDesign = false;
};
std::optional<BatteryAmounts> battery_amounts(const BatteryReading& b, bool asEnergy);

// Full over design in percent, held to 0..100 (a new battery may hold more
// than its design): none without both.
std::optional<int> health_percent(double full, double design);

// The level of all batteries together, from the unrounded levels weighed by
// each battery's full amount (in one unit: charge turned into energy where
// the units differ), else their plain mean; rounded once, 0..100. None when
// no battery says a level.
std::optional<int> total_percent(const std::vector<BatteryReading>& batteries);

// True when the batteries must be combined in energy: their units differ.
bool mixed_units(const std::vector<BatteryReading>& batteries);

}  // namespace osp::rt::power
