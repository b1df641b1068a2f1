// SPDX-License-Identifier: MIT
#include "services/power/TimeLeftEstimator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace osp::rt::power {

namespace {

// Beyond this the rate is a trickle that says nothing about the time left
// (a battery idling at the charge threshold); upower gives up at a similar bound.
constexpr double kMostMinutes = 99 * 60 + 59;

// Called with the key ("" for the batteries together), the state, the
// instantaneous rate (> 0) and the level in percent; gives the rate to divide
// by, or none when unsettled.
using RateFor = std::function<std::optional<double>(const std::string&, PowerState, double, double)>;

std::optional<int> minutes(double amount, std::optional<double> rate) {
    if (!rate || *rate <= 0 || amount < 0) return std::nullopt;
    const double m = amount / *rate * 60.0;
    if (m > kMostMinutes) return std::nullopt;
    return static_cast<int>(std::lround(m));
}

BatterySummary battery_summary(const BatteryReading& b, const RateFor& rate_for) {
    BatterySummary s;
    s.name = b.name;
    s.state = b.state;
    if (const std::optional<double> p = battery_percent(b)) s.level = static_cast<int>(std::lround(*p));
    if (b.full && b.design) s.healthPercent = health_percent(double(*b.full), double(*b.design));
    if (!b.rate || *b.rate <= 0 || !b.now) return s;
    // Finer than the capacity file's whole percent, for the charge curve.
    const double level = b.full && *b.full > 0 ? double(std::max(*b.now, 0L)) * 100.0 / double(*b.full) : s.level;
    if (b.state == PowerState::Discharging)
        s.minutesLeft = minutes(double(*b.now), rate_for(b.name, b.state, double(*b.rate), level));
    else if (b.state == PowerState::Charging && b.full)
        s.minutesLeft =
            minutes(std::max(double(*b.full) - double(*b.now), 0.0), rate_for(b.name, b.state, double(*b.rate), level));
    return s;
}

DeviceSummary device_summary(const BatteryReading& b) {
    DeviceSummary d;
    d.name = b.name;
    d.model = b.model;
    d.state = b.state;
    d.capacityLevel = b.capacityLevel;
    if (b.capacity) d.level = static_cast<int>(std::clamp(*b.capacity, 0L, 100L));
    return d;
}

PowerState combined_state(const std::vector<BatteryReading>& batteries) {
    auto any = [&](PowerState s) {
        return std::any_of(batteries.begin(), batteries.end(), [s](const BatteryReading& b) { return b.state == s; });
    };
    if (any(PowerState::Charging)) return PowerState::Charging;
    if (any(PowerState::Discharging)) return PowerState::Discharging;
    if (std::all_of(batteries.begin(), batteries.end(),
                    [](const BatteryReading& b) { return b.state == PowerState::Full; }))
        return PowerState::Full;
    if (any(PowerState::NotCharging)) return PowerState::NotCharging;
    return PowerState::Unknown;
}

PowerSummary summarize(const PowerReading& r, const RateFor& rate_for) {
    PowerSummary s;
    if (!r.ok) return s;
    for (const BatteryReading& d : r.devices) s.devices.push_back(device_summary(d));
    const std::optional<int> level = total_percent(r.batteries);
    if (!level) return s;
    s.present = true;
    s.level = *level;
    s.charging = r.chargerOnline;
    for (const BatteryReading& b : r.batteries) {
        s.batteries.push_back(battery_summary(b, rate_for));
        s.charging = s.charging || b.state == PowerState::Charging;
    }
    s.state = combined_state(r.batteries);

    // One unit for every battery: their own when they agree, else energy,
    // with charge turned into energy at the battery's voltage.
    const bool asEnergy = mixed_units(r.batteries);
    double now = 0, full = 0, design = 0, drain = 0, fill = 0, toFull = 0;
    bool amounts = true, designs = true;
    for (const BatteryReading& b : r.batteries) {
        const std::optional<BatteryAmounts> a = battery_amounts(b, asEnergy);
        if (!a) {
            amounts = false;
            break;
        }
        now += std::max(a->now, 0.0);
        full += a->full;
        design += a->design;
        designs = designs && a->haveDesign;
        if (b.state == PowerState::Discharging)
            drain += a->rate;
        else if (b.state == PowerState::Charging) {
            fill += a->rate;
            toFull += std::max(a->full - a->now, 0.0);
        }
    }
    if (amounts) {
        if (designs) s.healthPercent = health_percent(full, design);
        if (s.state == PowerState::Discharging && drain > 0)
            s.minutesLeft = minutes(now, rate_for("", s.state, drain, now * 100.0 / full));
        else if (s.state == PowerState::Charging && fill > 0)
            s.minutesLeft = minutes(toFull, rate_for("", s.state, fill, now * 100.0 / full));
    } else if (s.batteries.size() == 1) {
        s.minutesLeft = s.batteries.front().minutesLeft;
        s.healthPercent = s.batteries.front().healthPercent;
    }
    return s;
}

}  // namespace

PowerSummary TimeLeftEstimator::instant(const PowerReading& reading) {
    return summarize(reading,
                     [](const std::string&, PowerState, double rate, double) { return std::optional<double>(rate); });
}

void TimeLeftEstimator::use_charge_curve(std::optional<ChargeCurve> curve) {
    curve_ = std::move(curve);
    averages_.clear();
}

void TimeLeftEstimator::use_charge_curve(const std::string& battery, const ChargeCurve& curve) {
    batteryCurves_.insert_or_assign(battery, curve);
    averages_.clear();
}

const ChargeCurve* TimeLeftEstimator::curve_for(const std::string& key, const PowerReading& reading) const {
    // The batteries together follow one battery's curve only when there is one.
    const std::string& battery = key.empty() && reading.batteries.size() == 1 ? reading.batteries.front().name : key;
    if (auto it = batteryCurves_.find(battery); it != batteryCurves_.end()) return &it->second;
    if (key.empty() && reading.batteries.size() > 1) return nullptr;
    return curve_ ? &*curve_ : nullptr;
}

const ChargeCurve* TimeLeftEstimator::follow_taper(Average& a, const ChargeCurve* given, double rate, double level,
                                                   double weight) {
    if (!given) return nullptr;
    if (!a.flat) {
        const double shape = given->shape(level);
        if (shape >= kConstant) {
            a.ccRate = a.rate;
            a.ccLevel = level;
            return given;
        }
        // A charge that began past the knee has no constant rate to hold
        // its own against: it follows the curve.
        if (a.ccRate <= 0) return given;
        // How far the rate stays above where the curve says it should have
        // fallen to, in parts of its constant rate.
        a.offCurve += weight * (rate / a.ccRate - shape - a.offCurve);
        if (1 - shape < kNoTaperFall || shape + a.offCurve < 1 - kClearFall / 2) return given;
        // Still at its constant rate: no taper, for as long as that lasts.
        a.flat = true;
        a.ratio = shape + a.offCurve;
        a.rate = a.ccRate * a.ratio;
        a.ccLevel = level;
        return nullptr;
    }
    a.ratio += weight * (rate / a.ccRate - a.ratio);
    if (a.ratio >= 1 - kClearFall / 2) a.ccLevel = level;
    if (a.ratio >= 1 - kClearFall) return nullptr;
    // It tapers after all, later than its curve: the curve's taper from
    // where this charge left its constant rate.
    a.moved = given->tapering_from(a.ccLevel);
    a.flat = false;
    a.offCurve = 0;
    a.rate = a.ccRate;
    return &*a.moved;
}

PowerSummary TimeLeftEstimator::update(const PowerReading& reading, std::int64_t nowMs) {
    // A failed reading says nothing about the rates: the averages wait.
    if (!reading.ok) return summarize(reading, nullptr);
    std::map<std::string, Average> seen;
    PowerSummary s = summarize(reading, [&](const std::string& key, PowerState state, double rate, double level) {
        // Worked on where it is kept until the end: the curve followed may
        // be its own (a taper moved later).
        Average& a = seen[key];
        auto it = averages_.find(key);
        a = it != averages_.end() && it->second.state == state ? it->second : Average{};
        const bool fresh = !a.any;
        if (fresh) a.state = state, a.sinceMs = a.lastMs = nowMs, a.any = true;
        const ChargeCurve* given = nullptr;
        if (state == PowerState::Charging) given = a.moved ? &*a.moved : curve_for(key, reading);
        const ChargeCurve* curve = a.flat ? nullptr : given;
        // The weight of the new reading grows with the time since the last;
        // the check of the taper weighs the levels passed as well.
        const double dt = double(std::max<std::int64_t>(nowMs - a.lastMs, 0));
        const double weight = fresh ? 1.0 : 1.0 - std::exp(-dt / double(kTauMs));
        const double checkWeight =
            fresh ? 1.0 : 1.0 - std::exp(-dt / double(kCheckTauMs) - std::abs(level - a.lastLevel) / kCheckLevels);
        a.rate += weight * (rate / (curve ? curve->shape(level) : 1.0) - a.rate);
        a.lastMs = std::max(a.lastMs, nowMs);
        a.lastLevel = level;
        curve = follow_taper(a, given, rate, level, checkWeight);
        // From the first reading: the instantaneous rate, then the average
        // (along the charge curve, when there is one).
        return std::optional<double>(curve ? curve->rate_to_full(a.rate, level) : a.rate);
    });
    // A battery with no rate this time keeps its average (a zero reading is
    // a driver's hiccup more often than a real pause); one that is gone, or
    // no longer charges or discharges, starts afresh when it does again.
    const PowerState together = combined_state(reading.batteries);
    for (auto it = averages_.begin(); it != averages_.end();) {
        std::optional<PowerState> state;
        if (it->first.empty()) state = together;
        for (const BatteryReading& b : reading.batteries)
            if (b.name == it->first) state = b.state;
        if (seen.count(it->first) || state != it->second.state)
            it = averages_.erase(it);
        else
            ++it;
    }
    for (auto& [key, a] : seen) averages_[key] = std::move(a);
    return s;
}

}  // namespace osp::rt::power
