// Reading fake power_supply trees into the summary, one reading and over time.
#include "services/power/PowerTracker.h"

#include "battery/BatterySource.h"
#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"

#include <gtest/gtest.h>

using namespace osp::rt::power;

TEST(PowerRead, WhatTheFilesSay)
{
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("BAT0", {{"type", "Battery\n"}, {"status", "Charging\n"}, {"present", "1\n"}, {"capacity", "60\n"},
                      {"energy_now", "30000000\n"}, {"energy_full", "50000000\n"},
                      {"energy_full_design", "60000000\n"}, {"power_now", "10000000\n"}});
    // Charge units, and a driver that signs the current by its direction.
    tree.add("BAT1", {{"type", "Battery\n"}, {"status", "Not charging\n"}, {"charge_now", "1500000\n"},
                      {"charge_full", "3000000\n"}, {"current_now", "-250000\n"}, {"voltage_now", "12000000\n"}});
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

TEST(PowerRead, FailuresReadAsNoBattery)
{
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

TEST(PowerRead, TrackerAveragesOverSamples)
{
    FakePowerSupply tree;
    tree.add("BAT0", {{"type", "Battery\n"}, {"status", "Discharging\n"}, {"energy_now", "30000000\n"},
                      {"energy_full", "50000000\n"}, {"power_now", "10000000\n"}});
    PowerTracker tracker(tree.root());
    EXPECT_EQ(tracker.sample(0).minutesLeft, std::nullopt);
    EXPECT_EQ(tracker.sample(PowerTracker::kSampleMs).minutesLeft, 180);
    tree.add("BAT0", {{"power_now", "20000000\n"}});
    const int after = *tracker.sample(2 * PowerTracker::kSampleMs).minutesLeft;
    EXPECT_LT(after, 180);
    EXPECT_GT(after, 90);
    EXPECT_EQ(tracker.last().minutesLeft, after);

    // The runtime's own source names the folder to follow.
    const auto source = osp::rt::make_power_supply_source(tree.root());
    const auto followed = tracker_for(*source);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->root(), tree.root());
    EXPECT_FALSE(tracker_for(osp::rt::SimulatedBattery(40, true)));
    EXPECT_EQ(simulated_summary(140, true).level, 100);
}

// Following the runtime's source, the tracker walks the folder when the
// source did (a supply came or went; the runtime reads the source first) or
// when a reading fails, and reads values written in place through the files
// it keeps.
TEST(PowerRead, AFollowingTrackerWalksOnlyWhenTheSourceDidOrAReadingFails)
{
    FakePowerSupply tree;
    tree.add("BAT0", {{"type", "Battery\n"}, {"status", "Discharging\n"}, {"capacity", "60\n"},
                      {"energy_now", "30000000\n"}, {"energy_full", "50000000\n"}, {"power_now", "10000000\n"}});
    osp::rt::PowerSupplySource source(tree.root());
    PowerTracker tracker(tree.root(), &source);
    auto level = [&] {
        int percent = -1;
        return source.level(percent) ? percent : -1;
    };
    ASSERT_EQ(level(), 60);
    for (int i = 0; i < 5; ++i) {
        tree.add("BAT0", {{"capacity", std::to_string(60 - i) + "\n"}});
        ASSERT_EQ(level(), 60 - i);
        EXPECT_EQ(tracker.sample(i * PowerTracker::kSampleMs).batteries.at(0).level, 60 - i);
    }
    EXPECT_EQ(tracker.walks(), 1) << "values written in place need no walk";

    // A second battery: the source hears of it and walks, and so does the tracker.
    tree.add("BAT1", {{"type", "Battery\n"}, {"status", "Charging\n"}, {"capacity", "20\n"}});
    deliver_events(source);
    level();
    EXPECT_EQ(tracker.sample(5 * PowerTracker::kSampleMs).batteries.size(), 2u);
    EXPECT_EQ(tracker.walks(), 2);

    // Gone again: the same.
    tree.remove("BAT1");
    deliver_events(source);
    level();
    EXPECT_EQ(tracker.sample(6 * PowerTracker::kSampleMs).batteries.size(), 1u);
    EXPECT_EQ(tracker.walks(), 3);

    // A file that cannot be read fails the reading: each sample walks once
    // more (the supply may have gone), and only once.
    tree.break_file("BAT0", "status");
    deliver_events(source);
    level();
    tracker.sample(7 * PowerTracker::kSampleMs);
    EXPECT_EQ(tracker.walks(), 4);
    tracker.sample(8 * PowerTracker::kSampleMs);
    EXPECT_EQ(tracker.walks(), 5);
}
