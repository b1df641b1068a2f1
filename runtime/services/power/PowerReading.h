// One reading of the system batteries' attribute files, as numbers: what the
// time-left estimate is computed from. Kept apart from the reading itself so
// that the estimate is pure logic, fed readings and times by its tests.
#pragma once

#include "services/power/PowerSummary.h"

#include <optional>
#include <string>
#include <vector>

namespace osp::rt::power {

struct BatteryReading {
    std::string name;
    PowerState state = PowerState::Unknown;
    std::optional<long> capacity;  // percent, as the battery says it
    // The kernel gives energy (µWh, µW) or charge (µAh, µA); energy is true
    // for the first. Rates are magnitudes: some drivers sign current_now.
    bool energy = true;
    std::optional<long> now, full, design, rate;
    std::optional<long> voltage;  // voltage_now, µV: turns charge into energy
};

struct PowerReading {
    bool ok = false;              // the folder and every battery read
    bool chargerOnline = false;   // a mains, USB or wireless supply is online
    std::vector<BatteryReading> batteries;  // system batteries, sorted by name
};

} // namespace osp::rt::power
