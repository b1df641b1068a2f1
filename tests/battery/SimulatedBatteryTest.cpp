// SPDX-License-Identifier: MIT
#include "battery/BatterySource.h"

#include <gtest/gtest.h>

using osp::rt::SimulatedBattery;

TEST(SimulatedBattery, ReportsWhatIsSetAndNotifies) {
    SimulatedBattery battery;
    int level = -1;
    bool on = true;
    ASSERT_TRUE(battery.level(level));
    ASSERT_TRUE(battery.charging(on));
    EXPECT_EQ(level, 50);
    EXPECT_FALSE(on);

    battery.set_level(7);  // nobody listening yet: no call, no crash
    int calls = 0;
    battery.changed = [&] { ++calls; };
    battery.set_level(130);  // any integer, as set
    battery.set_level(130);  // each set is a refresh
    EXPECT_EQ(calls, 2);
    battery.level(level);
    EXPECT_EQ(level, 130);

    battery.set_charging(false);  // no change: no charger event
    EXPECT_EQ(calls, 2);
    battery.set_charging(true);
    battery.set_charging(true);
    EXPECT_EQ(calls, 3);
    battery.charging(on);
    EXPECT_TRUE(on);
    battery.set_charging(false);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(battery.is_charging());
    EXPECT_EQ(battery.current_level(), 130);
}
