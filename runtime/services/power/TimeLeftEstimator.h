// SPDX-License-Identifier: MIT
// Time left from a series of readings. The rate (power, or current) is
// averaged with an exponential moving average whose weight follows the time
// between readings (time constant kTauMs), so that one odd reading moves the
// estimate a little and readings that come often do not count for more than
// readings that come seldom. The average starts again when the state
// changes (charger in or out). The first reading's time left is its own
// rate's, which the average then moves from; unknown whenever the rate is zero.
// Given a charge curve, a charging battery's rate is averaged as the rate in
// constant current it stands for, and the time to full follows the curve,
// unless the charge shows that it does not taper where the curve does.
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
    struct Average;
    const ChargeCurve* curve_for(const std::string& key, const PowerReading& reading) const;

    static constexpr double kConstant = ChargeCurve::kConstant;
    // Whether a charge follows its curve's taper is judged over a shorter
    // time, and over the last percent or so however fast it came: a fast
    // charge passes the taper's first points in a minute.
    static constexpr std::int64_t kCheckTauMs = 30000;
    static constexpr double kCheckLevels = 1.0;
    // A fall of the rate this large (in parts of it) stands clear of the
    // readings' noise.
    static constexpr double kClearFall = 0.1;
    // A charge still at its constant rate where its curve has fallen this
    // far does not taper. Earlier, a battery whose knee is only late would
    // lose its whole taper until it began.
    static constexpr double kNoTaperFall = 0.25;

    struct Average {
        PowerState state = PowerState::Unknown;
        std::int64_t sinceMs = 0, lastMs = 0;
        double rate = 0;
        bool any = false;
        // Charging along a curve: the averaged rate while the curve said
        // constant current (0 before), and past the knee how far the rate
        // stays above the curve's, in parts of it. flat: this charge did not
        // taper where its curve does, and follows none for the rest of it.
        double ccRate = 0, ccLevel = 0, offCurve = 0, ratio = 0, lastLevel = 0;
        bool flat = false;
        std::optional<ChargeCurve> moved;
    };
    // Whether this charge follows the taper of the curve given it: the
    // curve to follow now (none: it does not taper, or no curve was given).
    static const ChargeCurve* follow_taper(Average& a, const ChargeCurve* given, double rate, double level,
                                           double weight);
    // Per battery by name, and "" for the batteries together.
    std::map<std::string, Average> averages_;
    std::optional<ChargeCurve> curve_;
    std::map<std::string, ChargeCurve> batteryCurves_;
};

}  // namespace osp::rt::power
