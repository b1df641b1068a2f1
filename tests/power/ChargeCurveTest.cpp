// SPDX-License-Identifier: MIT
// The charge curve: the time to full along the standard taper and along
// curves learned from past charges, and the estimate that follows it.
#include "services/power/ChargeCurve.h"
#include "services/power/TimeLeftEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace osp::rt::power;

namespace {

// Levels from `from` to 100 in the units of time that one percent takes in
// constant current, for a taper from knee down to stop at full (linear in
// the level, as in constant voltage).
double time_to_full(double from, double knee, double stop) {
    if (stop >= 1) return 100 - from;
    const double k = (1 - stop) / (100 - knee);
    auto taper = [&](double a) { return std::log((stop + k * (100 - a)) / stop) / k; };
    return from < knee ? (knee - from) + taper(knee) : taper(from);
}

double shape_of(double level, double knee, double stop) {
    return level <= knee ? 1.0 : stop + (1 - stop) * (100 - level) / (100 - knee);
}

// One charge from `from` to full at rate cc in constant current, a sample
// each tenth of a percent.
std::vector<ChargeSample> charge(double from, double knee, double stop, double cc = 30e6) {
    std::vector<ChargeSample> samples;
    for (double l = from; l < 100; l += 0.1) samples.push_back({l, cc * shape_of(l, knee, stop)});
    return samples;
}

TEST(ChargeCurve, TheMeanRateToFullFollowsTheTaper) {
    const ChargeCurve standard = ChargeCurve::standard();
    const ChargeCurve early = ChargeCurve::learned({charge(10, 70, 0.2), charge(30, 70, 0.2, 12e6)});
    const ChargeCurve flat = ChargeCurve::learned({charge(5, 100, 1), charge(40, 100, 1)});
    struct Case {
        const char* what;
        const ChargeCurve& curve;
        double knee, stop;
    } cases[] = {
        {"the standard curve", standard, ChargeCurve::kKnee, ChargeCurve::kStop},
        {"learned from charges tapering at 70 % to a fifth (two chargers)", early, 70, 0.2},
        {"learned from charges that never taper", flat, 100, 1},
    };
    for (const Case& c : cases) {
        for (double level : {0.0, 35.0, 69.5, 80.0, 87.3, 95.0, 99.0}) {
            SCOPED_TRACE(std::string(c.what) + ", at " + std::to_string(level));
            const double want = (100 - level) / time_to_full(level, c.knee, c.stop);
            EXPECT_NEAR(c.curve.rate_to_full(1.0, level), want, 0.02 * want);
            EXPECT_NEAR(c.curve.constant_rate(shape_of(level, c.knee, c.stop), level), 1.0, 0.02);
        }
    }
    EXPECT_NEAR(standard.rate_to_full(20e6, 50), 20e6 * 50 / (30 + 20 / 0.9 * std::log(10)), 2e5)
        << "the rate's unit carries through";
}

TEST(ChargeCurve, AChargeThatCannotTellItsConstantRateTeachesNothing) {
    const ChargeCurve standard = ChargeCurve::standard();
    EXPECT_EQ(ChargeCurve::learned({}), standard);
    EXPECT_EQ(ChargeCurve::learned({charge(60, 70, 0.2)}), standard) << "began above the latest start";
    EXPECT_EQ(ChargeCurve::learned({{{10, 5}, {10.5, 5}}}), standard) << "too few samples";
    EXPECT_EQ(ChargeCurve::learned({{{10, 0}, {20, -3}, {30, 0}}}), standard) << "no rate";

    // Fed a sample at a time, as a history reads its charges back.
    ChargeCurveLearner learner;
    for (const ChargeSample& s : charge(20, 75, 0.1)) learner.add(s);
    EXPECT_EQ(learner.curve(), standard) << "a charge counts once it has ended";
    learner.end_charge();
    for (const ChargeSample& s : charge(70, 75, 0.1)) learner.add(s);
    learner.end_charge();
    EXPECT_EQ(learner.charges(), 1);
    EXPECT_EQ(learner.curve(), ChargeCurve::learned({charge(20, 75, 0.1)}));
}

TEST(ChargeCurve, APartialHistoryCarriesTheStandardTaperOnAboveIt) {
    // Unplugged at 85 % each time: above that, the standard taper from there.
    std::vector<ChargeSample> upTo85 = charge(20, 75, 0.1);
    upTo85.resize(650);  // 20 % to 85 %
    const ChargeCurve curve = ChargeCurve::learned({upTo85});
    const ChargeCurve standard = ChargeCurve::standard();
    EXPECT_NEAR(curve.shape(50), 1.0, 0.01);
    EXPECT_NEAR(curve.shape(84.5), shape_of(84.5, 75, 0.1), 0.02);
    EXPECT_NEAR(curve.shape(95.5) / curve.shape(85.5), standard.shape(95.5) / standard.shape(85.5), 0.01);
}

// The estimate: a charging battery's time to full along its curve.
TEST(ChargeCurve, TheEstimateFollowsTheCurveItIsGiven) {
    constexpr long Wh = 1000000;
    // 45 of 50 Wh, charging at 5.5 W: on the standard curve that is the
    // taper of a 10 W charge at 90 %.
    BatteryReading b;
    b.name = "BAT0";
    b.state = PowerState::Charging;
    b.now = 45 * Wh;
    b.full = 50 * Wh;
    b.rate = 55 * Wh / 10;
    PowerReading r;
    r.ok = true;
    r.chargerOnline = true;
    r.batteries = {b};
    auto minutes = [&](TimeLeftEstimator& e) {
        e.update(r, 0);
        return e.update(r, 30000).minutesLeft;
    };
    TimeLeftEstimator plain;
    EXPECT_EQ(minutes(plain), 55) << "no curve: what is missing over the rate";
    TimeLeftEstimator standard;
    standard.use_charge_curve(ChargeCurve::standard());
    const double hours = 0.5 / 10 * time_to_full(90, ChargeCurve::kKnee, ChargeCurve::kStop);
    EXPECT_NEAR(minutes(standard).value_or(0), hours * 60, 2);
    // The battery's own curve (it never tapers) comes before the standard one.
    standard.use_charge_curve("BAT0", ChargeCurve::learned({charge(10, 100, 1)}));
    EXPECT_NEAR(minutes(standard).value_or(0), 55, 1);
    EXPECT_EQ(standard.update(r, 30000).batteries[0].minutesLeft, standard.update(r, 30000).minutesLeft);
}

}  // namespace

TEST(ChargeCurve, ATaperMovedToALaterKnee) {
    const ChargeCurve standard = ChargeCurve::standard();
    EXPECT_NEAR(standard.knee(), ChargeCurve::kKnee, 1);
    EXPECT_EQ(ChargeCurve::learned({charge(5, 100, 1)}).knee(), 100);
    const ChargeCurve late = standard.tapering_from(90);
    for (double level : {50.0, 89.0, 92.5, 99.5}) {
        SCOPED_TRACE(level);
        EXPECT_NEAR(late.shape(level), shape_of(level, 90, ChargeCurve::kStop), 0.03);
    }
    EXPECT_EQ(standard.tapering_from(60), standard) << "never before its own knee";
}

// A charge played along its own taper, a reading every 5 s with 3 % of
// noise on the rate, against an estimator along the standard curve: the
// mean error of the time to full over the readings from `above` on.
double charge_error(double knee, double above, double speed = 1) {
    constexpr double fullWh = 50, ccWatts = 25;
    struct Moment {
        double seconds, wh, watts;
    };
    std::vector<Moment> trace;
    double wh = fullWh * 0.3, seconds = 0;
    for (int step = 0; wh < fullWh; ++step, seconds += 1) {
        const double watts = ccWatts * shape_of(100 * wh / fullWh, knee, ChargeCurve::kStop);
        if (step % 5 == 0) trace.push_back({seconds, wh, watts * (step % 10 == 0 ? 1.03 : 0.97)});
        wh += watts / 3600;
    }
    TimeLeftEstimator e(ChargeCurve::standard());
    double sum = 0;
    int n = 0;
    for (const Moment& m : trace) {
        BatteryReading b;
        b.name = "BAT0";
        b.state = PowerState::Charging;
        b.now = std::lround(m.wh * 1e6);
        b.full = std::lround(fullWh * 1e6);
        b.rate = std::lround(m.watts * speed * 1e6);
        PowerReading r;
        r.ok = true;
        r.chargerOnline = true;
        r.batteries = {b};
        const std::optional<int> minutes = e.update(r, std::lround(m.seconds / speed * 1000)).minutesLeft;
        if (100 * m.wh / fullWh < above) continue;
        sum += std::abs(minutes.value_or(-1000) - (seconds - m.seconds) / 60 / speed);
        ++n;
    }
    return sum / n;
}

TEST(ChargeCurve, AChargeThatDoesNotTaperWhereItsCurveDoesIsToldApart) {
    struct Case {
        const char* what;
        double knee, above, speed, most;
    } cases[] = {
        // Past the standard knee the rate stays: what is missing over it,
        // not the taper the curve would still add (9.6 minutes off).
        {"no taper", 100, 87, 1, 0.7},
        {"no taper, played ten times faster", 100, 87, 10, 0.6},
        // A knee at 90: no taper at first, then the curve's taper from there
        // (the standard curve alone: 2.8 and 2.9 minutes).
        {"a late knee", 90, 92, 1, 1},
        {"a late knee, from the moment it tapers", 90, 90, 1, 2},
        {"the standard curve's own taper", ChargeCurve::kKnee, 80, 1, 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_LT(charge_error(c.knee, c.above, c.speed), c.most);
    }
}
