// SPDX-License-Identifier: MIT
// A fake power_supply tree (BAT0 and a mains charger) whose battery lives
// simulated days: it drains at a steady power down to kLowLevel, charges to
// full, rests full on the charger, and does it again; each full charge
// counts a cycle and wears the full capacity a little. It keeps its own
// books (energy used, time on battery, charges, per UTC day), which the
// history's figures must match.
#pragma once

#include "FakePowerSupply.h"
#include "services/history/HistorySample.h"

#include <cstdint>
#include <map>
#include <string>

class FakeDays {
public:
    static constexpr long kDesign = 60000000;  // µWh
    static constexpr long kDrain = 7000000;    // µW while discharging
    static constexpr long kCharge = 25000000;  // µW while charging
    static constexpr long kWear = 2000;        // µWh of full capacity lost a charge
    static constexpr int kLowLevel = 30;
    static constexpr std::int64_t kRest = 2 * 3600;  // seconds full on the charger

    // tree may be null: the books and sample() alone (for the graph's pictures).
    FakeDays(const FakePowerSupply* tree, std::int64_t start);

    // Moves the battery seconds on and writes the tree.
    void step(std::int64_t seconds);

    struct Day {
        double used = 0;             // µWh
        std::int64_t onBattery = 0;  // seconds
        int charges = 0;
    };
    std::int64_t time() const { return time_; }
    const std::map<std::int64_t, Day>& days() const { return days_; }  // by UTC midnight
    long full() const { return full_; }
    int cycles() const { return cycles_; }
    int level() const;
    // What the history would take down now.
    osp::rt::history::Sample sample() const;

private:
    void write() const;
    const char* status() const;
    long rate() const;

    const FakePowerSupply* tree_;
    std::int64_t time_;
    enum class Phase { Discharging, Charging, Full } phase_ = Phase::Discharging;
    double energy_;
    long full_ = 50000000;
    int cycles_ = 100;
    std::int64_t restedFor_ = 0;
    std::map<std::int64_t, Day> days_;
};
