// SPDX-License-Identifier: MIT
// The power summary over time: fed the battery source's own readings (one
// reading a wake serves the application and every service alike) and keeps
// the time-left average and what the last reading said. The owner decides
// when to feed it (at each battery event, and every kSampleMs so that the
// average has readings to work with).
#pragma once

#include "services/power/PowerReading.h"
#include "services/power/PowerSummary.h"
#include "services/power/TimeLeftEstimator.h"

#include <cstdint>
#include <optional>
#include <string>

namespace osp::rt::power {

// One reading of root, taken now (PowerSupplySource::read_once).
PowerReading read_power_supply(const std::string& root);

// One reading of root, with the instantaneous rate (no history to average).
PowerSummary read_power_summary(const std::string& root);

// A simulated battery: its level and charger, no time left.
PowerSummary simulated_summary(int level, bool charging);

// Each battery's state as a user means it, where the kernel says Unknown (or
// nothing): discharging while no charger is online; charging while one is
// online and the battery holds more than it did at before. The kernel's own
// Charging, Discharging, Not charging and Full stay as they are.
void settle_states(PowerReading& reading, const PowerReading* before);

class PowerTracker {
public:
    static constexpr int kSampleMs = 30000;

    PowerTracker() = default;
    PowerTracker(const PowerTracker&) = delete;
    PowerTracker& operator=(const PowerTracker&) = delete;

    // Takes a reading made at nowMs (a monotonic clock) and returns the
    // summary; last() keeps it.
    const PowerSummary& update(const PowerReading& reading, std::int64_t nowMs);
    const PowerSummary& last() const { return last_; }
    // The last reading taken, its states settled (the history keeps it).
    const PowerReading& last_reading() const { return lastReading_; }
    // A battery's own charge curve, learned from its past charges.
    void use_charge_curve(const std::string& battery, const ChargeCurve& curve) {
        estimator_.use_charge_curve(battery, curve);
    }

private:
    // Until a history teaches a battery its own, every charge tapers as most do.
    TimeLeftEstimator estimator_{ChargeCurve::standard()};
    std::optional<PowerReading> before_, latest_;  // before and at the last change of the amounts
    PowerSummary last_;
    PowerReading lastReading_;
};

}  // namespace osp::rt::power
