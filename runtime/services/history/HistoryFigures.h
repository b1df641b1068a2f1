// SPDX-License-Identifier: MIT
// What the samples add up to: per day the charge used, the time on
// battery, the average rate and the charges; and the battery's health over
// time from the full-charge capacity. Pure arithmetic over samples.
#pragma once

#include "services/history/HistoryLog.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace osp::rt::history {

struct DayFigures {
    std::int64_t start = 0;      // local midnight, seconds since the epoch
    double usedPercent = 0;      // level points lost while discharging
    double usedEnergy = 0;       // µWh (or µAh) lost while discharging
    std::int64_t onBattery = 0;  // seconds discharging
    int charges = 0;             // times the battery began to charge
    // usedEnergy over the time on battery: µW (or µA); none without either.
    std::optional<double> averageRate() const;
};

// The longest time between two samples that still counts as the instance
// running: three of the ten-minute samples while samples are as written,
// more for thinned ones (policy; now is the time they were thinned at).
std::int64_t gap_limit(std::int64_t age, const ThinPolicy& policy);

// Per local day, in order; an interval between two samples that crosses
// midnight is shared out between the days in proportion.
std::vector<DayFigures> day_figures(const std::vector<Sample>& samples, std::int64_t now,
                                    const ThinPolicy& policy = {});

struct HealthPoint {
    std::int64_t time = 0;
    double percent = 0;  // full over design
};
struct Health {
    bool energy = true;
    std::optional<long> full, design;  // of the latest full charge
    std::optional<double> today;       // percent
    std::optional<double> perMonth;    // percent points a month (negative: wearing)
    std::optional<int> cycles;         // the latest count the kernel gave
    std::optional<int> cyclesInRange;  // counted over the samples
    std::vector<HealthPoint> months;   // each calendar month's mean, in order
};
// From the capacity recorded at each full charge (the samples at 100 % or
// Full), else every sample that has both capacities.
Health health_of(const std::vector<Sample>& samples);

// Local midnight at or before t, and the next one.
std::int64_t day_start(std::int64_t t);
std::int64_t next_day(std::int64_t dayStart);

}  // namespace osp::rt::history
