// SPDX-License-Identifier: MIT
// The time-left estimate as pure logic: readings and times fed in.
#include "services/power/TimeLeftEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace osp::rt::power;

namespace {

constexpr long Wh = 1000000;  // µWh (or µAh: the arithmetic is the same)

BatteryReading battery(const std::string& name, PowerState state, long now, long full, long rate,
                       std::optional<long> design = std::nullopt) {
    BatteryReading b;
    b.name = name;
    b.state = state;
    b.now = now;
    b.full = full;
    b.rate = rate;
    b.design = design;
    return b;
}

PowerReading reading(std::vector<BatteryReading> batteries, bool charger = false) {
    PowerReading r;
    r.ok = true;
    r.chargerOnline = charger;
    r.batteries = std::move(batteries);
    return r;
}

constexpr auto D = PowerState::Discharging;
constexpr auto C = PowerState::Charging;

}  // namespace

// One reading, the rate as it is.
TEST(TimeLeftInstant, OneBattery) {
    struct Case {
        const char* what;
        BatteryReading b;
        int level;
        std::optional<int> minutes;
        std::optional<int> health;
    };
    BatteryReading capacityOnly;
    capacityOnly.name = "BAT0";
    capacityOnly.state = D;
    capacityOnly.capacity = 41;
    BatteryReading capacityWins = battery("BAT0", D, 30 * Wh, 50 * Wh, 10 * Wh);
    capacityWins.capacity = 58;
    BatteryReading charge = battery("BAT0", D, 3 * Wh, 4 * Wh, Wh / 2);
    charge.energy = false;
    const Case cases[] = {
        {"discharging: now over rate", battery("BAT0", D, 30 * Wh, 50 * Wh, 10 * Wh, 60 * Wh), 60, 180, 83},
        {"charging: what is missing over rate", battery("BAT0", C, 30 * Wh, 50 * Wh, 10 * Wh), 60, 120, {}},
        {"charge and current as energy and power", charge, 75, 360, {}},
        {"zero rate: unknown", battery("BAT0", D, 30 * Wh, 50 * Wh, 0), 60, {}, {}},
        {"full: no time", battery("BAT0", PowerState::Full, 50 * Wh, 50 * Wh, 0), 100, {}, {}},
        {"not charging: no time", battery("BAT0", PowerState::NotCharging, 40 * Wh, 50 * Wh, 1 * Wh), 80, {}, {}},
        {"a trickle beyond 99 h: unknown", battery("BAT0", D, 50 * Wh, 50 * Wh, 5000), 100, {}, {}},
        {"overfull charging: zero left", battery("BAT0", C, 51 * Wh, 50 * Wh, 1 * Wh), 100, 0, {}},
        {"rounded to the minute", battery("BAT0", D, 30 * Wh, 50 * Wh, 7 * Wh), 60, 257, {}},
        {"capacity alone", capacityOnly, 41, {}, {}},
        {"the battery's capacity over the ratio", capacityWins, 58, 180, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PowerSummary s = TimeLeftEstimator::instant(reading({c.b}));
        ASSERT_TRUE(s.present);
        ASSERT_EQ(s.batteries.size(), 1u);
        EXPECT_EQ(s.batteries[0].level, c.level);
        EXPECT_EQ(s.batteries[0].minutesLeft, c.minutes);
        EXPECT_EQ(s.batteries[0].healthPercent, c.health);
        EXPECT_EQ(s.minutesLeft, c.minutes);
        EXPECT_EQ(s.state, c.b.state);
    }
}

TEST(TimeLeftInstant, BatteriesTogether) {
    // Energy summed, rates summed, level as total over total (not the mean).
    PowerSummary s = TimeLeftEstimator::instant(reading(
        {battery("BAT0", D, 40 * Wh, 50 * Wh, 6 * Wh, 50 * Wh), battery("BAT1", D, 5 * Wh, 25 * Wh, 3 * Wh, 50 * Wh)}));
    EXPECT_EQ(s.level, 60);
    EXPECT_EQ(s.minutesLeft, 300);
    EXPECT_EQ(s.healthPercent, 75);
    EXPECT_EQ(s.batteries[0].minutesLeft, 400);
    EXPECT_EQ(s.batteries[1].minutesLeft, 100);

    // One charges while the other idles: charging, to full counts the charging one.
    s = TimeLeftEstimator::instant(reading(
        {battery("BAT0", PowerState::NotCharging, 40 * Wh, 50 * Wh, 0), battery("BAT1", C, 5 * Wh, 25 * Wh, 10 * Wh)},
        true));
    EXPECT_EQ(s.state, C);
    EXPECT_TRUE(s.charging);
    EXPECT_EQ(s.minutesLeft, 120);

    // One drains, the other sits idle: its energy still counts.
    s = TimeLeftEstimator::instant(reading(
        {battery("BAT0", PowerState::Unknown, 20 * Wh, 50 * Wh, 0), battery("BAT1", D, 10 * Wh, 25 * Wh, 10 * Wh)}));
    EXPECT_EQ(s.state, D);
    EXPECT_EQ(s.minutesLeft, 180);

    // Charge in one unit, energy in the other: the voltage makes them one.
    BatteryReading mah = battery("BAT1", D, 2 * Wh, 4 * Wh, Wh / 2);
    mah.energy = false;
    mah.voltage = 10 * 1000000;  // 10 V: 2 Ah is 20 Wh
    s = TimeLeftEstimator::instant(reading({battery("BAT0", D, 20 * Wh, 40 * Wh, 5 * Wh), mah}));
    EXPECT_EQ(s.level, 50);
    EXPECT_EQ(s.minutesLeft, 240);  // 40 Wh at 10 W

    // Without the voltage nothing adds up: the mean level, no time.
    mah.voltage.reset();
    s = TimeLeftEstimator::instant(reading({battery("BAT0", D, 20 * Wh, 40 * Wh, 5 * Wh), mah}));
    EXPECT_EQ(s.level, 50);
    EXPECT_EQ(s.minutesLeft, std::nullopt);

    // Full only when every battery is.
    s = TimeLeftEstimator::instant(reading({battery("BAT0", PowerState::Full, 50 * Wh, 50 * Wh, 0),
                                            battery("BAT1", PowerState::NotCharging, 20 * Wh, 25 * Wh, 0)},
                                           true));
    EXPECT_EQ(s.state, PowerState::NotCharging);
}

TEST(TimeLeftInstant, NothingToRead) {
    EXPECT_FALSE(TimeLeftEstimator::instant(reading({})).present);
    PowerReading failed = reading({battery("BAT0", D, 1, 2, 1)});
    failed.ok = false;
    EXPECT_FALSE(TimeLeftEstimator::instant(failed).present);
}

// Readings over time: what the average shows after each.
TEST(TimeLeftAverage, Sequences) {
    struct Step {
        std::int64_t atMs;
        PowerState state;
        long rate;  // W, of a 50 Wh battery holding 30 Wh
        std::optional<int> minutes;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a time from the first reading, its own rate", {{0, D, 10, 180}, {10000, D, 10, 180}, {30000, D, 10, 180}}},
        {"one odd reading moves it a little",
         // 10 s of a 120 s time constant weighs 8 %: 10.8 W, not 20 W.
         {{0, D, 10, 180}, {60000, D, 10, 180}, {70000, D, 20, 167}, {80000, D, 10, 168}}},
        {"a steady new rate takes over", {{0, D, 10, 180}, {60000, D, 10, 180}, {60000 + 600000, D, 20, 90}}},
        {"the charger starts it again",
         {{0, D, 10, 180}, {60000, D, 10, 180}, {65000, C, 10, 120}, {95000, C, 10, 120}, {100000, D, 10, 180}}},
        {"a zero rate is unknown and leaves the average",
         {{0, D, 10, 180}, {60000, D, 10, 180}, {65000, D, 0, {}}, {70000, D, 10, 180}}},
        {"a failed reading leaves the average",
         {{0, D, 10, 180}, {60000, D, 10, 180}, {65000, PowerState::Unknown, -1, {}}, {70000, D, 10, 180}}},
        {"readings out of order do not count twice", {{0, D, 10, 180}, {60000, D, 10, 180}, {50000, D, 20, 180}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TimeLeftEstimator e;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.atMs);
            PowerReading r = reading({battery("BAT0", step.state, 30 * Wh, 50 * Wh, step.rate * Wh)});
            r.ok = step.rate >= 0;  // -1: the folder could not be read
            const PowerSummary s = e.update(r, step.atMs);
            EXPECT_EQ(s.present, r.ok);
            EXPECT_EQ(s.minutesLeft, step.minutes);
            if (r.ok) {
                EXPECT_EQ(s.batteries[0].minutesLeft, step.minutes);
            }
        }
    }
}

TEST(TimeLeftAverage, EachBatteryAndTheWholeAverageOnTheirOwn) {
    TimeLeftEstimator e;
    auto at = [&](std::int64_t ms, long rate0, long rate1) {
        return e.update(reading({battery("BAT0", D, 30 * Wh, 50 * Wh, rate0 * Wh),
                                 battery("BAT1", D, 30 * Wh, 50 * Wh, rate1 * Wh)}),
                        ms);
    };
    at(0, 10, 5);
    PowerSummary s = at(30000, 10, 5);
    EXPECT_EQ(s.batteries[0].minutesLeft, 180);
    EXPECT_EQ(s.batteries[1].minutesLeft, 360);
    EXPECT_EQ(s.minutesLeft, 240);  // 60 Wh at 15 W
    // An hour later BAT1 has gone quiet: its own time is unknown, the
    // whole follows the rate that is left.
    s = at(30000 + 3600000, 10, 0);
    EXPECT_EQ(s.batteries[0].minutesLeft, 180);
    EXPECT_EQ(s.batteries[1].minutesLeft, std::nullopt);
    EXPECT_EQ(s.minutesLeft, 360);
}

TEST(PowerSummaryText, Minutes) {
    EXPECT_EQ(format_minutes(std::nullopt), "unknown");
    EXPECT_EQ(format_minutes(0), "0min");
    EXPECT_EQ(format_minutes(59), "59min");
    EXPECT_EQ(format_minutes(65), "1h 05min");
    EXPECT_EQ(format_minutes(600), "10h 00min");
}
