// SPDX-License-Identifier: MIT
// Reading fake power_supply trees into the summary, one reading and over time.
#include "services/power/PowerTracker.h"

#include "battery/BatterySource.h"
#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"

#include <gtest/gtest.h>

using namespace osp::rt::power;

TEST(PowerRead, WhatTheFilesSay) {
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("BAT0", {{"type", "Battery\n"},
                      {"status", "Charging\n"},
                      {"present", "1\n"},
                      {"capacity", "60\n"},
                      {"energy_now", "30000000\n"},
                      {"energy_full", "50000000\n"},
                      {"energy_full_design", "60000000\n"},
                      {"power_now", "10000000\n"}});
    // Charge units, and a driver that signs the current by its direction.
    tree.add("BAT1", {{"type", "Battery\n"},
                      {"status", "Not charging\n"},
                      {"charge_now", "1500000\n"},
                      {"charge_full", "3000000\n"},
                      {"current_now", "-250000\n"},
                      {"voltage_now", "12000000\n"}});
    // A mouse's battery is not the machine's.
    tree.add("hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "5\n"}});

    const PowerReading r = read_power_supply(tree.root());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.chargerOnline);
    ASSERT_EQ(r.batteries.size(), 2u);
    EXPECT_EQ(r.batteries[0].name, "BAT0");
    EXPECT_TRUE(r.batteries[0].energy);
    EXPECT_EQ(r.batteries[0].design, 60000000);
    EXPECT_EQ(r.batteries[1].state, PowerState::NotCharging);
    EXPECT_FALSE(r.batteries[1].energy);
    EXPECT_EQ(r.batteries[1].rate, 250000);
    EXPECT_EQ(r.batteries[1].voltage, 12000000);

    const PowerSummary s = read_power_summary(tree.root());
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.state, PowerState::Charging);
    EXPECT_EQ(s.batteries[0].minutesLeft, 120);
    EXPECT_EQ(s.batteries[0].healthPercent, 83);
    EXPECT_EQ(s.batteries[1].level, 50);
    // 30 of 50 Wh and 18 of 36 Wh together.
    EXPECT_EQ(s.level, 56);
}

TEST(PowerRead, FailuresReadAsNoBattery) {
    FakePowerSupply tree;
    EXPECT_FALSE(read_power_summary(tree.root()).present);
    EXPECT_FALSE(read_power_summary(tree.root() + "/none").present);
    tree.add("BAT0", {{"type", "Battery\n"}, {"status", "Discharging\n"}, {"capacity", "40\n"}});
    EXPECT_TRUE(read_power_summary(tree.root()).present);
    tree.break_file("BAT0", "capacity");
    EXPECT_FALSE(read_power_summary(tree.root()).present);
    tree.add("BAT0", {{"capacity", "forty\n"}});
    EXPECT_FALSE(read_power_summary(tree.root()).present);
}

// The tracker is fed the source's own readings: the one set of files the
// runtime keeps serves the application's level and the services' summary.
TEST(PowerRead, TheTrackerReadsThroughTheSource) {
    FakePowerSupply tree;
    tree.add("BAT0", {{"type", "Battery\n"},
                      {"status", "Discharging\n"},
                      {"energy_now", "30000000\n"},
                      {"energy_full", "50000000\n"},
                      {"power_now", "10000000\n"}});
    osp::rt::PowerSupplySource source(tree.root());
    PowerTracker tracker;
    auto feed = [&](std::int64_t atMs) {
        const osp::rt::BatterySnapshot b = source.read();
        EXPECT_TRUE(b.levelOk);
        EXPECT_TRUE(b.reading);
        const PowerSummary& s = tracker.update(*b.reading, atMs);
        EXPECT_EQ(s.level, b.level) << "the services and the application read alike";
        return s.minutesLeft;
    };
    // A time from the first reading: its own rate.
    EXPECT_EQ(feed(0), 180);
    EXPECT_EQ(feed(PowerTracker::kSampleMs), 180);
    tree.add("BAT0", {{"power_now", "20000000\n"}});
    const int after = *feed(2 * PowerTracker::kSampleMs);
    EXPECT_LT(after, 180);
    EXPECT_GT(after, 90);
    EXPECT_EQ(tracker.last().minutesLeft, after);
    EXPECT_EQ(source.walks(), 1) << "values written in place need no walk";
    EXPECT_EQ(simulated_summary(140, true).level, 100);
}

// Unknown from the firmware: discharging with no charger online; with one,
// charging once the energy is seen to rise, and not before.
TEST(PowerRead, UnknownIsReadAsAUserMeansIt) {
    auto reading = [](bool charger, long now) {
        PowerReading r;
        r.ok = true;
        r.chargerOnline = charger;
        BatteryReading b;
        b.name = "BAT0";
        b.now = now;
        b.full = 50000000;
        b.rate = 10000000;
        r.batteries.push_back(b);
        return r;
    };
    PowerReading alone = reading(false, 30000000);
    settle_states(alone, nullptr);
    EXPECT_EQ(alone.batteries[0].state, PowerState::Discharging);

    PowerTracker tracker;
    EXPECT_EQ(tracker.update(reading(true, 30000000), 0).state, PowerState::Unknown);
    EXPECT_EQ(tracker.update(reading(true, 30000000), 5000).state, PowerState::Unknown);
    EXPECT_EQ(tracker.update(reading(true, 31000000), 10000).state, PowerState::Charging);
    // The kernel updates the amount seldom: readings between changes keep the rise.
    EXPECT_EQ(tracker.update(reading(true, 31000000), 15000).state, PowerState::Charging);
    // 19 Wh at 10 W along the standard charge curve: 18 % at the full rate, then the taper.
    EXPECT_EQ(tracker.update(reading(true, 31000000), 15000).minutesLeft, 207);
}
