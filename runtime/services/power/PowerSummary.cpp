// SPDX-License-Identifier: MIT
#include "services/power/PowerSummary.h"

#include <cstdio>

namespace osp::rt::power {

// Turns power states and minutes into text, and compares two summaries field by field so that a
// caller can tell whether anything in them changed.
const char* state_name(PowerState s) {
    switch (s) {
    case PowerState::Charging: return "Charging";
    case PowerState::Discharging: return "Discharging";
    case PowerState::NotCharging: return "Not charging";
    case PowerState::Full: return "Full";
    // Unknown shares the final return with a value outside the enumerators, so the result is never
    // null.
    case PowerState::Unknown: break;
    }
    return "Unknown";
}

const char* state_key(PowerState s) {
    switch (s) {
    case PowerState::Charging: return "charging";
    case PowerState::Discharging: return "discharging";
    case PowerState::NotCharging: return "not_charging";
    case PowerState::Full: return "full";
    case PowerState::Unknown: break;
    }
    return "unknown";
}

static bool same(const BatterySummary& a, const BatterySummary& b) {
    return a.name == b.name && a.level == b.level && a.state == b.state && a.minutesLeft == b.minutesLeft &&
           a.healthPercent == b.healthPercent;
}

bool PowerSummary::operator==(const PowerSummary& o) const {
    // The battery counts are compared here, before the loop below uses one index for both lists.
    // Order matters there: the same batteries listed differently compare unequal.
    if (present != o.present || level != o.level || charging != o.charging || state != o.state ||
        minutesLeft != o.minutesLeft || healthPercent != o.healthPercent || batteries.size() != o.batteries.size())
        return false;
    for (std::size_t i = 0; i < batteries.size(); ++i)
        if (!same(batteries[i], o.batteries[i])) return false;
    return devices == o.devices;
}

// Below an hour only minutes are shown; from 60 on, the remainder is padded to two digits, so 60
// gives "1h 00min" and 65 gives "1h 05min".
std::string format_minutes(std::optional<int> minutes) {
    if (!minutes || *minutes < 0) return "unknown";
    char text[32];
    if (*minutes < 60)
        std::snprintf(text, sizeof text, "%dmin", *minutes);
    else
        std::snprintf(text, sizeof text, "%dh %02dmin", *minutes / 60, *minutes % 60);
    return text;
}

}  // namespace osp::rt::power
