// SPDX-License-Identifier: MIT
// Time left from a series of readings. The rate (power, or current) is
// averaged with an exponential moving average whose weight follows the time
// between readings (time constant kTauMs), so that one odd reading moves the
// estimate a little and readings that come often do not count for more than
// readings that come seldom. The average starts again when the state
// changes (charger in or out). The first reading's time left is its own
// rate's, which the average then moves from; unknown whenever the rate is zero.
// Given a charge curve, a charging battery's rate is averaged as the rate in
// constant current it stands for, and the time to full follows the curve.
#pragma once

#include "services/power/ChargeCurve.h"
#include "services/power/PowerReading.h"
#include "services/power/PowerSummary.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace osp::rt::power {

class TimeLeftEstimator {
public:
    static constexpr std::int64_t kTauMs = 120000;

    // Feeds a reading taken at nowMs (a monotonic clock; readings in order)
    // and returns the summary with the averaged time left.
    PowerSummary update(const PowerReading& reading, std::int64_t nowMs);

    // One reading without history: the instantaneous rate, settled at once.
    static PowerSummary instant(const PowerReading& reading);

    TimeLeftEstimator() = default;
    explicit TimeLeftEstimator(std::optional<ChargeCurve> curve) : curve_(std::move(curve)) {}

    // The curve for every battery without one of its own (none: what is
    // missing over the rate), and a battery's own, learned from its charges.
    // The averages start again: they were of rates along the old curve.
    void use_charge_curve(std::optional<ChargeCurve> curve);
    void use_charge_curve(const std::string& battery, const ChargeCurve& curve);

private:
    const ChargeCurve* curve_for(const std::string& key, const PowerReading& reading) const;

    struct Average {
        PowerState state = PowerState::Unknown;
        std::int64_t sinceMs = 0, lastMs = 0;
        double rate = 0;
        bool any = false;
    };
    // Per battery by name, and "" for the batteries together.
    std::map<std::string, Average> averages_;
    std::optional<ChargeCurve> curve_;
    std::map<std::string, ChargeCurve> batteryCurves_;
};

}  // namespace osp::rt::power
