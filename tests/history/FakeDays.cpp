// SPDX-License-Identifier: MIT
#include "FakeDays.h"

#include <algorithm>
#include <cmath>

// Plays a battery that drains to a low level, charges until full, rests on the charger and drains
// again, losing a little capacity with each full charge. step() moves the energy, the phase and
// then the clock, and keeps tallies by day. After that it writes the new state to the fake power
// supply tree, if one was given; sample() gives the same state as a history entry.
FakeDays::FakeDays(const FakePowerSupply* tree, std::int64_t start) : tree_(tree), time_(start), energy_(0) {
    energy_ = double(full_);
    write();
}

int FakeDays::level() const { return int(std::lround(energy_ * 100.0 / double(full_))); }

// The whole step counts for the phase and the day it begins in; a change of phase takes effect
// with the next step.
void FakeDays::step(std::int64_t seconds) {
    // Days are keyed by their midnight in UTC: 1766278800 falls under 1766275200.
    Day& day = days_[time_ - time_ % 86400];
    switch (phase_) {
    case Phase::Discharging:
        energy_ -= double(kDrain) * double(seconds) / 3600.0;
        day.used += double(kDrain) * double(seconds) / 3600.0;
        day.onBattery += seconds;
        if (level() <= kLowLevel) {
            phase_ = Phase::Charging;
            // Charging begins when this step ends, so the charge belongs to the day of that
            // moment, which may be the next one.
            ++days_[(time_ + seconds) - (time_ + seconds) % 86400].charges;
        }
        break;
    case Phase::Charging:
        energy_ += double(kCharge) * double(seconds) / 3600.0;
        if (energy_ >= double(full_)) {
            // The capacity shrinks first, so that energy_ lands on the new full value and level()
            // gives 100; any overshoot is dropped.
            full_ -= kWear;
            energy_ = double(full_);
            ++cycles_;
            phase_ = Phase::Full;
            restedFor_ = 0;
        }
        break;
    case Phase::Full:
        restedFor_ += seconds;
        if (restedFor_ >= kRest) phase_ = Phase::Discharging;
        break;
    }
    time_ += seconds;
    write();
}

const char* FakeDays::status() const {
    return phase_ == Phase::Discharging ? "Discharging" : phase_ == Phase::Charging ? "Charging" : "Full";
}

long FakeDays::rate() const { return phase_ == Phase::Discharging ? kDrain : phase_ == Phase::Charging ? kCharge : 0; }

osp::rt::history::Sample FakeDays::sample() const {
    using osp::rt::power::PowerState;
    osp::rt::history::Sample s;
    s.time = time_;
    s.level = level();
    s.state = phase_ == Phase::Discharging ? PowerState::Discharging
              : phase_ == Phase::Charging  ? PowerState::Charging
                                           : PowerState::Full;
    s.now = std::lround(energy_);
    s.full = full_;
    s.design = kDesign;
    s.rate = rate();
    s.cycles = cycles_;
    return s;
}

void FakeDays::write() const {
    if (!tree_) return;
    tree_->add("BAT0", {{"type", "Battery\n"},
                        {"present", "1\n"},
                        {"status", std::string(status()) + "\n"},
                        {"capacity", std::to_string(level()) + "\n"},
                        {"energy_now", std::to_string(std::lround(energy_)) + "\n"},
                        {"energy_full", std::to_string(full_) + "\n"},
                        {"energy_full_design", std::to_string(kDesign) + "\n"},
                        {"power_now", std::to_string(rate()) + "\n"},
                        {"cycle_count", std::to_string(cycles_) + "\n"}});
    // The charger stays online in the Full phase too, while the battery rests.
    tree_->add("AC", {{"type", "Mains\n"}, {"online", phase_ == Phase::Discharging ? "0\n" : "1\n"}});
}
