// SPDX-License-Identifier: MIT
// How fast a battery charges at each level, relative to its rate in
// constant current. A lithium cell charges at a constant current to a knee
// (about 80 %), then at a constant voltage, where the current falls in step
// with what is still missing until the charger stops at a small fraction of
// it. Dividing what is missing by today's rate is then short by most of the
// taper; along the curve the time to full is the sum over the levels left.
//
// The standard curve is that shape with a knee at 80 % and a stop at a tenth;
// a battery's own is learned from its past charges (samples of level and
// rate while charging, as a history keeps them), so a battery that never
// tapers, or tapers early, is told apart.
#pragma once

#include <array>
#include <vector>

namespace osp::rt::power {

// One moment of a charge: the level in percent (fractions welcome) and the
// rate then, in any one unit (µW or µA) throughout a charge.
struct ChargeSample {
    double level = 0;
    double rate = 0;
};

class ChargeCurve {
public:
    static constexpr int kBins = 100;  // one a percent: bin i holds levels [i, i + 1)
    static constexpr double kKnee = 80;
    static constexpr double kStop = 0.1;       // the rate at full, against constant current
    static constexpr double kConstant = 0.99;  // a shape this near 1 is constant current

    static ChargeCurve standard();
    // From past charges of one battery, each its samples in order; the
    // standard curve where they say nothing.
    static ChargeCurve learned(const std::vector<std::vector<ChargeSample>>& charges);

    // The rate at level over the rate in constant current (1 below the knee).
    double shape(double level) const;
    // The rate in constant current that rate, measured at level, stands for:
    // the same all through a charge that follows the curve, so it can be
    // averaged without lagging behind the taper.
    double constant_rate(double rate, double level) const { return rate / shape(level); }
    // The mean rate over the rest of the charge from level, for a rate of
    // constantRate in constant current: what is missing over it is the time
    // to full.
    double rate_to_full(double constantRate, double level) const;
    // Where its constant current ends: the level above which the rate stays
    // below kConstant of it (100 for a curve that never tapers).
    double knee() const;
    // The same curve with its taper moved to begin at knee (above knee()):
    // the constant current carried on up to there, then the taper, squeezed
    // into the levels that are left.
    ChargeCurve tapering_from(double knee) const;

    bool operator==(const ChargeCurve&) const = default;

private:
    friend class ChargeCurveLearner;
    explicit ChargeCurve(const std::array<double, kBins>& shape);

    std::array<double, kBins> shape_{};
    std::array<double, kBins + 1> slowness_{};  // from bin i to full: the sum of 1 / shape
};

// Gathers the curve one sample at a time, for a history that reads its
// charges back in order: add() while charging, end_charge() when the charge
// stops (unplugged, or full).
class ChargeCurveLearner {
public:
    // A charge that starts above this cannot tell its rate in constant
    // current, against which its others are measured: it teaches nothing.
    static constexpr double kLatestStart = 50;

    void add(const ChargeSample& sample);
    void end_charge();
    // The curve from the charges ended so far (the standard one before any).
    ChargeCurve curve() const;
    int charges() const { return charges_; }

private:
    std::vector<ChargeSample> current_;
    std::array<double, ChargeCurve::kBins> sum_{};
    std::array<int, ChargeCurve::kBins> count_{};
    int charges_ = 0;
};

}  // namespace osp::rt::power
