// SPDX-License-Identifier: MIT
#include "services/power/PowerTracker.h"

#include "battery/PowerSupplySource.h"

#include <algorithm>

namespace osp::rt::power {

// Produces power summaries from a single reading, from made-up values, or from readings fed in
// over time. In each path that reads batteries, unknown states are settled first and the estimator
// then works out the summary. The tracker also keeps the amounts from before their last change,
// which is what a rise is measured against.
PowerReading read_power_supply(const std::string& root) { return PowerSupplySource::read_once(root); }

void settle_states(PowerReading& reading, const PowerReading* before) {
    for (BatteryReading& b : reading.batteries) {
        if (b.state != PowerState::Unknown) continue;
        if (!reading.chargerOnline) {
            b.state = PowerState::Discharging;
            continue;
        }
        if (!before || !b.now) continue;
        const auto was = std::find_if(before->batteries.begin(), before->batteries.end(),
                                      [&](const BatteryReading& o) { return o.name == b.name; });
        // Amounts are compared only when both carry the same energy flag; otherwise the numbers
        // may be in different units. An equal or lower amount leaves the state Unknown.
        if (was != before->batteries.end() && was->now && was->energy == b.energy && *b.now > *was->now)
            b.state = PowerState::Charging;
    }
}

PowerSummary read_power_summary(const std::string& root) {
    PowerReading reading = read_power_supply(root);
    settle_states(reading, nullptr);
    return TimeLeftEstimator::instant(reading);
}

PowerSummary simulated_summary(int level, bool charging) {
    PowerSummary s;
    s.present = true;
    s.level = level < 0 ? 0 : level > 100 ? 100 : level;
    s.charging = charging;
    s.state = charging ? PowerState::Charging : PowerState::Discharging;
    BatterySummary b;
    b.name = "simulated";
    b.level = s.level;
    b.state = s.state;
    s.batteries.push_back(b);
    return s;
}

static bool same_amounts(const PowerReading& a, const PowerReading& b) {
    return std::equal(a.batteries.begin(), a.batteries.end(), b.batteries.begin(), b.batteries.end(),
                      [](const BatteryReading& x, const BatteryReading& y) {
                          // Rate and state are left out, so a change in those alone does not
                          // replace the earlier amounts.
                          return x.name == y.name && x.now == y.now && x.energy == y.energy;
                      });
}

const PowerSummary& PowerTracker::update(const PowerReading& reading, std::int64_t nowMs) {
    // The kernel updates the amounts seldom (every 15 to 60 s on many
    // machines): the rise is judged from the last change, not the last
    // reading, which mostly says the same.
    if (reading.ok && (!latest_ || !same_amounts(*latest_, reading))) {
        // With amounts 100, 105, 105, the third reading is still compared with 100 and so still
        // counts as charging.
        before_ = std::move(latest_);
        latest_ = reading;
    }
    PowerReading settled = reading;
    settle_states(settled, before_ ? &*before_ : nullptr);
    // The estimator keeps its averages by state, so it must get the settled copy, which is moved
    // away only afterwards.
    last_ = estimator_.update(settled, nowMs);
    lastReading_ = std::move(settled);
    return last_;
}

}  // namespace osp::rt::power
