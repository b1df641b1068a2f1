// The battery as the platform services see it: one reading, made by the
// runtime for the application and handed on unchanged after each refresh
// or charger change.
#pragma once

#include <optional>
#include <string>

namespace osp::rt {

struct BatteryState {
    bool known = false;   // false until a reading succeeded
    int level = 0;        // percent, 0..100
    bool charging = false;
    // Minutes to empty while discharging, to full while charging; unset
    // while the rate is unknown or not settled.
    std::optional<int> minutesLeft;
    std::string state;    // "Charging", "Discharging", "Full"

    bool operator==(const BatteryState&) const = default;
};

} // namespace osp::rt
