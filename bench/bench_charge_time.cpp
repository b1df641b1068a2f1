// SPDX-License-Identifier: MIT
// Time to full on seeded charge traces: how far each estimate is from the
// time the charge really took, over the whole charge. Prints figures.
//
// A trace is one battery charged from a random level to full: constant
// current (its power rising a little with the voltage) to a knee, then
// constant voltage, where the power falls in step with what is missing down
// to a stop, at which the battery reports full. Each battery has its own
// size, charger, knee and stop; readings every 5 s carry a few percent of
// noise, as power_now does. A trace without a taper charges at constant
// current to full.
//
// The charges of one battery differ a little: the charger's power by up
// to 20 %, the knee by up to 2 points, the stop by up to a fifth.
//
// Estimates, at every reading:
//   acpi -b   what is missing over the present rate, as acpi -b computes it,
//             worked out here from the same reading rather than by running acpi
//   acpi-min  the same in whole minutes, as ours are given: what rounding
//             alone costs
//   plain     our averaged rate without a charge curve (as before the curve)
//   standard  our estimate along the standard curve (no history)
//   learned   along the curve learned from three earlier charges of the same
//             battery (other start levels, other noise)
//   std-s, learned-s
//             the standard and learned estimates before their rounding to whole
//             minutes: the same estimators fed energies 12 x speed times larger
//             (the level and the rate as they were), so that their minutes are
//             5 s / speed of the charge. Set beside acpi -b, which is not rounded,
//             at 10x, where a whole minute is a large part of the charge
// Played 10x, the trace runs ten times faster than the estimator's clock
// (the charge that a sped-up fake tree plays, its power ten times the
// trace's); errors are in minutes of the charge as played.
//
// Usage: bench_charge_time [BATTERIES] [SEED]   (default 20 and 1)
#include "services/power/ChargeCurve.h"
#include "services/power/TimeLeftEstimator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

using namespace osp::rt::power;

namespace {

struct Battery {
    double fullWh, ccWatts, knee, stop;
};

struct Reading {
    double seconds;   // since the charge began
    double energyWh;  // energy_now
    double watts;     // power_now, with its noise
};

struct Trace {
    std::vector<Reading> readings;  // while charging
    double fullAt = 0;              // seconds: the battery reports full
};

double power_at(const Battery& b, double level) {
    if (level < b.knee) return b.ccWatts * (0.97 + 0.06 * level / b.knee);
    const double atKnee = b.ccWatts * 1.03;
    return atKnee * (b.stop + (1 - b.stop) * (100 - level) / (100 - b.knee));
}

Trace charge(const Battery& b, double fromLevel, std::mt19937& rng) {
    std::normal_distribution<double> noise(1.0, 0.03);
    Trace t;
    double e = b.fullWh * fromLevel / 100, s = 0;
    for (int step = 0; e < b.fullWh; ++step, s += 1) {
        const double p = power_at(b, 100 * e / b.fullWh);
        if (step % 5 == 0) t.readings.push_back({s, e, p * noise(rng)});
        e += p / 3600;
    }
    t.fullAt = s;
    return t;
}

// Played at speed, the tree's power is speed times the trace's.
// scale multiplies the energies alone, stretching the time left by as much.
BatteryReading as_read(const Battery& b, const Reading& r, double speed, double scale = 1) {
    BatteryReading br;
    br.name = "BAT0";
    br.state = PowerState::Charging;
    br.energy = true;
    br.now = std::lround(r.energyWh * 1e6 * scale);
    br.full = std::lround(b.fullWh * 1e6 * scale);
    br.rate = std::lround(r.watts * speed * 1e6);
    br.capacity = std::lround(100 * r.energyWh / b.fullWh);
    return br;
}

struct Errors {
    double acpi = 0, acpiMinutes = 0, plain = 0, standard = 0, learned = 0, standardFine = 0, learnedFine = 0;
    long n = 0;
};

// Adds the absolute errors, in minutes of the played charge, of each
// estimate at each reading where all of them have one.
void score(const Battery& b, const Trace& t, const ChargeCurve& learned, double speed, Errors& out) {
    TimeLeftEstimator plain, standard, own, standardFine, ownFine;
    standard.use_charge_curve(ChargeCurve::standard());
    own.use_charge_curve("BAT0", learned);
    standardFine.use_charge_curve(ChargeCurve::standard());
    ownFine.use_charge_curve("BAT0", learned);
    const double scale = 12 * speed;
    for (const Reading& r : t.readings) {
        PowerReading pr;
        pr.ok = true;
        pr.chargerOnline = true;
        pr.batteries = {as_read(b, r, speed)};
        const auto atMs = static_cast<std::int64_t>(r.seconds / speed * 1000);
        const auto p = plain.update(pr, atMs).minutesLeft;
        const auto s = standard.update(pr, atMs).minutesLeft;
        const auto l = own.update(pr, atMs).minutesLeft;
        PowerReading fine = pr;
        fine.batteries = {as_read(b, r, speed, scale)};
        const auto sf = standardFine.update(fine, atMs).minutesLeft;
        const auto lf = ownFine.update(fine, atMs).minutesLeft;
        if (!p || !s || !l || !sf || !lf) continue;
        const double truth = (t.fullAt - r.seconds) / 60 / speed;
        const double acpi = (b.fullWh - r.energyWh) / r.watts * 60 / speed;
        out.acpi += std::abs(acpi - truth);
        out.acpiMinutes += std::abs(std::round(acpi) - truth);
        out.plain += std::abs(*p - truth);
        out.standard += std::abs(*s - truth);
        out.learned += std::abs(*l - truth);
        out.standardFine += std::abs(*sf / scale - truth);
        out.learnedFine += std::abs(*lf / scale - truth);
        ++out.n;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int batteries = argc > 1 ? std::atoi(argv[1]) : 20;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 1u;
    std::printf("%-16s %5s %8s %8s %8s %8s %8s %8s %9s   %s\n", "charges", "speed", "acpi -b", "acpi-min", "plain",
                "standard", "learned", "std-s", "learned-s", "mean error in minutes; x acpi -b");
    for (bool taper : {true, false}) {
        for (double speed : {1.0, 10.0}) {
            Errors e;
            std::mt19937 rng(seed);
            for (int i = 0; i < batteries; ++i) {
                std::uniform_real_distribution<double> u(0, 1);
                Battery b{40 + 50 * u(rng), 15 + 50 * u(rng), 72 + 14 * u(rng), 0.05 + 0.15 * u(rng)};
                if (!taper) b.knee = 100;
                // No two charges alike: another charger, warmer or colder.
                auto variant = [&] {
                    Battery v = b;
                    v.ccWatts *= 0.8 + 0.4 * u(rng);
                    if (taper) {
                        v.knee += 4 * u(rng) - 2;
                        v.stop *= 0.8 + 0.45 * u(rng);
                    }
                    return v;
                };
                // Three earlier charges teach the battery's own curve.
                ChargeCurveLearner learner;
                for (int past = 0; past < 3; ++past) {
                    const Trace earlier = charge(variant(), 5 + 40 * u(rng), rng);
                    for (const Reading& r : earlier.readings) learner.add({100 * r.energyWh / b.fullWh, r.watts});
                    learner.end_charge();
                }
                const Battery now = variant();
                score(now, charge(now, 5 + 35 * u(rng), rng), learner.curve(), speed, e);
            }
            auto mean = [&](double sum) { return sum / double(e.n); };
            std::printf("%-16s %4.0fx %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %9.2f   plain %.2f x, standard %.2f x, "
                        "learned %.2f x (learned-s %.2f x)\n",
                        taper ? "with a taper" : "without a taper", speed, mean(e.acpi), mean(e.acpiMinutes),
                        mean(e.plain), mean(e.standard), mean(e.learned), mean(e.standardFine), mean(e.learnedFine),
                        e.plain / e.acpi, e.standard / e.acpi, e.learned / e.acpi, e.learnedFine / e.acpi);
        }
    }
    std::printf("(%d batteries from seed %u, one scored charge each, readings every 5 s of the charge)\n", batteries,
                seed);
    return 0;
}
