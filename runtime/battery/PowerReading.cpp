// SPDX-License-Identifier: MIT
#include "battery/PowerReading.h"

#include <algorithm>
#include <cmath>

namespace osp::rt::power {

PowerState power_state_of(const std::string& status) {
    if (status == "Charging") return PowerState::Charging;
    if (status == "Discharging") return PowerState::Discharging;
    if (status == "Not charging") return PowerState::NotCharging;
    if (status == "Full") return PowerState::Full;
    return PowerState::Unknown;
}

std::optional<double> battery_percent(const BatteryReading& b) {
    if (b.capacity) return std::clamp(double(*b.capacity), 0.0, 100.0);
    if (b.now && b.full && *b.full > 0) return std::clamp(double(*b.now) * 100.0 / double(*b.full), 0.0, 100.0);
    // Some fuel gauges say only a band; its middle, so that a working
    // battery never reads as empty (and warns as critical).
    static const struct {
        const char* band;
        double percent;
    } bands[] = {{"Full", 100}, {"High", 80}, {"Normal", 50}, {"Low", 15}, {"Critical", 5}};
    for (const auto& band : bands)
        if (b.capacityLevel == band.band) return band.percent;
    return std::nullopt;
}

std::optional<BatteryAmounts> battery_amounts(const BatteryReading& b, bool asEnergy) {
    if (!b.now || !b.full || *b.full <= 0) return std::nullopt;
    double factor = 1;
    if (asEnergy && !b.energy) {
        if (!b.voltage || *b.voltage <= 0) return std::nullopt;
        factor = double(*b.voltage) / 1e6;  // µAh times V is µWh
    }
    BatteryAmounts a;
    a.now = double(*b.now) * factor;
    a.full = double(*b.full) * factor;
    a.rate = b.rate ? double(*b.rate) * factor : 0;
    a.haveDesign = b.design && *b.design > 0;
    a.design = a.haveDesign ? double(*b.design) * factor : 0;
    return a;
}

std::optional<int> health_percent(double full, double design) {
    if (!(full > 0) || !(design > 0)) return std::nullopt;
    // In doubles: a full of 2^31 over a design of 1 must not wrap.
    return static_cast<int>(std::lround(std::min(full / design * 100.0, 100.0)));
}

bool mixed_units(const std::vector<BatteryReading>& batteries) {
    return std::any_of(batteries.begin(), batteries.end(),
                       [&](const BatteryReading& b) { return b.energy != batteries.front().energy; });
}

std::optional<int> total_percent(const std::vector<BatteryReading>& batteries) {
    const bool asEnergy = mixed_units(batteries);
    double weighted = 0, weights = 0, plain = 0;
    int counted = 0;
    bool byWeight = true;
    for (const BatteryReading& b : batteries) {
        const std::optional<double> p = battery_percent(b);
        if (!p) continue;  // a battery that says no level leaves the others be
        ++counted;
        plain += *p;
        // The weight is the full amount alone: a battery that says its
        // capacity and its size, but not what it holds now, still weighs.
        double factor = 1;
        if (asEnergy && !b.energy) factor = b.voltage && *b.voltage > 0 ? double(*b.voltage) / 1e6 : 0;
        if (!b.full || *b.full <= 0 || factor <= 0) {
            byWeight = false;
            continue;
        }
        weighted += *p * double(*b.full) * factor;
        weights += double(*b.full) * factor;
    }
    if (counted == 0) return std::nullopt;
    const double level = byWeight && weights > 0 ? weighted / weights : plain / counted;
    return static_cast<int>(std::clamp(std::lround(level), 0L, 100L));
}

bool same_values(const PowerReading& a, const PowerReading& b) {
    return a.ok == b.ok && a.chargerOnline == b.chargerOnline && a.chargerKnown == b.chargerKnown &&
           a.batteries == b.batteries && a.devices == b.devices;
}

}  // namespace osp::rt::power
