// SPDX-License-Identifier: MIT
#include "battery/BatterySource.h"
#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using osp::rt::make_power_supply_source;
using osp::rt::power_supply_has_battery;

namespace {

// Checks what the power_supply source reports for fake supply folders: the battery level, the
// charger state and whether there is a battery at all. A table pairs folder contents with expected
// answers; for each case a fresh tree is built, files first and broken attributes after, and one
// helper compares the three answers. Separate tests cover attributes that are not regular files, a
// missing folder, one source kept while batteries come and go, and the root folder taken from the
// environment.
struct Supply {
    std::string name;
    FakePowerSupply::Files files;
    std::vector<std::string> broken = {};  // attributes that cannot be read
};

// Reads as 50 % and not charging, so in the cases that pair it with a charger, the charger alone
// decides the charging answer.
const FakePowerSupply::Files kBat50{{"type", "Battery\n"}, {"capacity", "50\n"}, {"status", "Discharging\n"}};

// Takes the capacity as text, written exactly as given, so that a case can pass malformed values
// or leave out the final newline.
FakePowerSupply::Files battery(const std::string& capacity, const std::string& status = "Discharging\n") {
    return {{"type", "Battery\n"}, {"capacity", capacity}, {"status", status}};
}

// The three answers are independent: an empty capacity file gives a battery without a level, and
// an unreadable status gives a level without a charging answer.
struct Case {
    const char* what;
    std::vector<Supply> supplies;
    std::optional<int> level;  // nullopt: the reading fails
    // True comes from a Mains, USB or USB_PD supply whose online is 1 or 2, or from a battery
    // whose status is Charging. False is a definite answer, given even for an empty folder;
    // nullopt means the reading fails, as it does when online says yes.
    std::optional<bool> charging;
    bool hasBattery;
};

// Reads both values with outputs that show whether a failed read touched them.
void expect_readings(const Case& c, const std::string& root) {
    auto source = make_power_supply_source(root);
    // Lies outside 0 to 100, so an output left untouched cannot pass for a reading.
    int level = -5;
    EXPECT_EQ(source->level(level), c.level.has_value()) << c.what;
    EXPECT_EQ(level, c.level.value_or(-5)) << c.what;
    // Tried from both starting values: with false alone, a failed read that wrote false would go
    // unnoticed.
    for (const bool before : {false, true}) {
        bool on = before;
        EXPECT_EQ(source->charging(on), c.charging.has_value()) << c.what;
        EXPECT_EQ(on, c.charging.value_or(before)) << c.what;
    }
    EXPECT_EQ(power_supply_has_battery(root), c.hasBattery) << c.what;
}

}  // namespace

// For one battery, a capacity above 100 is cut to 100, while a negative or malformed one fails the
// level. Without a capacity file the level is now/full in energy or charge, rounded: 2 of 3 gives
// 67, 1500 of 2000 gives 75, and 41 of 40 million is cut to 100. A full value of 0 fails.
// Batteries with scope Device or present 0 are left out, and so are those whose scope or present
// value cannot be read.
TEST(PowerSupply, ReadsLevelAndCharger) {
    // Several batteries are weighted by their full size when they share a unit: (10*1000 +
    // 90*3000) / 4000 = 70. If the units differ or a size is missing, the plain mean is used: (10
    // + 90) / 2 = 50, and (100 + 51) / 2 = 75.5, rounded to 76. A battery whose level cannot be
    // read drops out of the sum, so 90 beside an empty capacity stays 90.
    const Case cases[] = {
        {"one battery", {{"BAT0", battery("85\n")}}, 85, false, true},
        {"capacity over 100", {{"BAT0", battery("104\n")}}, 100, false, true},
        {"negative capacity", {{"BAT0", battery("-1\n")}}, std::nullopt, false, true},
        {"empty capacity", {{"BAT0", battery("")}}, std::nullopt, false, true},
        {"garbage capacity", {{"BAT0", battery("full\n")}}, std::nullopt, false, true},
        {"trailing junk", {{"BAT0", battery("85x\n")}}, std::nullopt, false, true},
        {"out of int range", {{"BAT0", battery("4294967296\n")}}, std::nullopt, false, true},
        {"energy without capacity",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "2\n"}, {"energy_full", "3\n"}}}},
         67,
         false,
         true},
        {"charge without capacity",
         {{"BAT0", {{"type", "Battery"}, {"charge_now", "1500\n"}, {"charge_full", "2000\n"}}}},
         75,
         false,
         true},
        {"energy past full",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "41000000\n"}, {"energy_full", "40000000\n"}}}},
         100,
         false,
         true},
        {"energy full of zero",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "0\n"}, {"energy_full", "0\n"}}}},
         std::nullopt,
         false,
         true},
        {"malformed energy",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "x\n"}, {"energy_full", "3\n"}}}},
         std::nullopt,
         false,
         true},
        {"no level at all", {{"BAT0", {{"type", "Battery"}, {"status", "Full\n"}}}}, std::nullopt, false, true},
        {"mouse battery ignored",
         {{"BAT0", battery("80\n")},
          {"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device\n"}, {"capacity", "5"}, {"status", "Charging"}}}},
         80,
         false,
         true},
        {"only a mouse battery",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device\n"}, {"capacity", "5"}}}},
         std::nullopt,
         false,
         false},
        {"system scope counts",
         {{"BAT0", {{"type", "Battery"}, {"scope", "System\n"}, {"capacity", "33"}}}},
         33,
         false,
         true},
        {"battery not present",
         {{"BAT0", {{"type", "Battery"}, {"present", "0\n"}, {"capacity", "0"}, {"status", "Charging"}}},
          {"BAT1", {{"type", "Battery"}, {"present", "1\n"}, {"capacity", "40"}}}},
         40,
         false,
         true},
        // A bad value costs that value, a bad supply that supply: the rest reads.
        {"malformed present",
         {{"BAT0", {{"type", "Battery"}, {"present", "?\n"}, {"capacity", "40"}}}},
         std::nullopt,
         false,
         false},
        {"two batteries weighted by energy",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"energy_full", "20000000"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "50"}, {"energy_full", "60000000"}}}},
         63,
         false,
         true},  // (100*20 + 50*60) / 80 = 62.5
        {"two batteries weighted by charge",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "10"}, {"charge_full", "1000"}, {"energy_now", "1"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "90"}, {"charge_full", "3000"}}}},
         70,
         false,
         true},
        {"units differ, no voltage to combine them: plain mean",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "10"}, {"charge_full", "1000"}, {"energy_full", "1"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "90"}, {"charge_full", "3000"}}}},
         50,
         false,
         true},
        {"two batteries, one without size: plain mean",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"energy_full", "20000000"}}},
          {"BAT1", {{"type", "Battery"}, {"capacity", "51"}}}},
         76,
         false,
         true},
        {"one of two batteries unreadable", {{"BAT0", battery("90")}, {"BAT1", battery("")}}, 90, false, true},
        {"mains online",
         {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}}, {"BAT0", battery("50", "Full\n")}},
         50,
         true,
         true},
        {"mains offline", {{"AC", {{"type", "Mains\n"}, {"online", "0\n"}}}, {"BAT0", kBat50}}, 50, false, true},
        {"USB online", {{"usb", {{"type", "USB\n"}, {"online", "1\n"}}}, {"BAT0", kBat50}}, 50, true, true},
        {"USB PD programmable",
         {{"ucsi", {{"type", "USB_PD\n"}, {"online", "2\n"}}}, {"BAT0", kBat50}},
         50,
         true,
         true},
        {"charger without online file", {{"AC", {{"type", "Mains\n"}}}, {"BAT0", kBat50}}, 50, false, true},
        {"malformed online",
         {{"AC", {{"type", "Mains\n"}, {"online", "yes\n"}}}, {"BAT0", kBat50}},
         50,
         std::nullopt,
         true},
        {"status Charging", {{"BAT0", battery("42\n", "Charging\n")}}, 42, true, true},
        {"no battery at all", {{"AC", {{"type", "Mains\n"}, {"online", "1\n"}}}}, std::nullopt, true, false},
        {"empty folder", {}, std::nullopt, false, false},
        {"capacity unreadable", {{"BAT0", battery("50\n"), {"capacity"}}}, std::nullopt, false, true},
        {"energy unreadable",
         {{"BAT0", {{"type", "Battery"}, {"energy_now", "2\n"}}, {"energy_full"}}},
         std::nullopt,
         false,
         true},
        // Not charging is an answer only when all that could say otherwise read.
        {"status unreadable", {{"BAT0", battery("50\n"), {"status"}}}, 50, std::nullopt, true},
        {"online unreadable", {{"AC", {{"type", "Mains\n"}}, {"online"}}, {"BAT0", kBat50}}, 50, std::nullopt, true},
        {"type unreadable", {{"AC", {}, {"type"}}, {"BAT0", kBat50}}, 50, false, true},
        {"scope unreadable", {{"BAT0", battery("50\n"), {"scope"}}}, std::nullopt, false, false},
        {"other kinds ignored",
         {{"ups", {{"type", "UPS\n"}, {"online", "1"}, {"capacity", "12"}}},
          {"BAT0", {{"type", "battery\n"}, {"capacity", "12"}}},
          {"stray", {{"uevent", "x"}}}},
         std::nullopt,
         false,
         false},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that no supply is left over from the one before.
        FakePowerSupply tree;
        for (const Supply& s : c.supplies) {
            tree.add(s.name, s.files);
            // Comes after add() because a name can be in both lists, as capacity is in its
            // unreadable case; writing the files later would undo the break. For a supply with no
            // files, add() still creates the folder.
            for (const std::string& attribute : s.broken) tree.break_file(s.name, attribute);
        }
        expect_readings(c, tree.root());
    }
}

// A FIFO in an attribute's place must fail that reading at once: opened as
// before it would wait for a writer for ever (the alarm turns that hang into
// a failure). A real sysfs attribute, a regular file that says it holds a
// page, still reads.
TEST(PowerSupply, AttributesThatAreNotRegularFilesFailWithoutWaiting) {
    // One limit covers the whole loop and the /dev/zero read, not one limit per attribute.
    alarm(60);
    for (const char* attribute : {"capacity", "status", "type"}) {
        FakePowerSupply tree;
        // Both values differ from the starting values below (50 against -5, charging against
        // false), so a successful read is visible in the outputs.
        tree.add("BAT0", battery("50\n", "Charging\n"));
        const std::string path = tree.root() + "/BAT0/" + attribute;
        // mkfifo() fails if the name already exists, so the regular file has to go first.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        auto source = make_power_supply_source(tree.root());
        int level = -5;
        bool on = false;
        const bool levelRead = source->level(level), chargingRead = source->charging(on);
        // Only the value (or, for type, the supply) is lost.
        EXPECT_EQ(levelRead, std::string(attribute) == "status") << attribute;
        // With capacity as the FIFO, the level fails and charging reads true. With status, the
        // level reads and charging fails. With type, the whole supply drops out: the level fails,
        // and charging reads a definite false.
        EXPECT_EQ(chargingRead, std::string(attribute) != "status") << attribute;
        EXPECT_EQ(on, std::string(attribute) == "capacity") << attribute;
    }
    long value = 0;
    // This device opens at once but never reaches an end of file, so it has to be refused rather
    // than read to its end.
    EXPECT_EQ(osp::rt::PowerSupplyAttribute::number_at("/dev/zero", value), osp::rt::PowerSupplyAttribute::Read::Bad);
    alarm(0);
    struct stat st;
    // Passed over where /sys lacks this file. The MTU depends on the machine, so the test asks
    // only for a positive number.
    if (::stat("/sys/class/net/lo/mtu", &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_EQ(osp::rt::PowerSupplyAttribute::number_at("/sys/class/net/lo/mtu", value),
                  osp::rt::PowerSupplyAttribute::Read::Ok);
        EXPECT_GT(value, 0);
    }
}

TEST(PowerSupply, MissingRootFailsBothReadings) {
    FakePowerSupply tree;
    // Unlike an empty folder, which answers not charging, a folder that does not exist fails the
    // charging reading too.
    const Case gone{"missing root", {}, std::nullopt, std::nullopt, false};
    expect_readings(gone, tree.root() + "/nothing-here");
}

TEST(PowerSupply, RereadsOnEveryCallAsBatteriesComeAndGo) {
    FakePowerSupply tree;
    tree.add("BAT0", battery("80\n"));
    auto source = make_power_supply_source(tree.root());
    EXPECT_EQ(source->describe(), "power_supply:" + tree.root() + " (BAT0)");
    int level = 0;
    ASSERT_TRUE(source->level(level));
    EXPECT_EQ(level, 80);

    // Values rewritten in place need no event: the same source sees them at its next reading.
    tree.add("BAT0", {{"capacity", "79\n"}, {"status", "Charging\n"}});
    bool on = false;
    ASSERT_TRUE(source->level(level));
    ASSERT_TRUE(source->charging(on));
    EXPECT_EQ(level, 79);
    EXPECT_TRUE(on);

    tree.remove("BAT0");
    // Takes the event loop's place, so that the source knows the folder's supplies have changed
    // before it is read again.
    deliver_events(*source);
    EXPECT_FALSE(source->level(level));
    // The failed reading leaves the earlier 79 in the output. Charging still succeeds, because
    // with no supply left nothing says otherwise.
    EXPECT_EQ(level, 79);
    ASSERT_TRUE(source->charging(on));
    EXPECT_FALSE(on);
    EXPECT_EQ(source->describe(), "power_supply:" + tree.root() + " (no battery)");

    tree.add("BAT1", battery("60\n"));
    // Neither battery states a size, so the level is the plain mean, (60 + 20) / 2 = 40. BAT1 is
    // created first, yet the description lists BAT0 first.
    tree.add("BAT0", battery("20\n"));
    deliver_events(*source);
    ASSERT_TRUE(source->level(level));
    EXPECT_EQ(level, 40);
    EXPECT_EQ(source->describe(), "power_supply:" + tree.root() + " (BAT0, BAT1)");
    // Nothing sends uevents for a tree of our own: its values are polled,
    // and inotify tells when supplies come or go.
    EXPECT_EQ(source->poll_interval_ms(), osp::rt::PowerSupplySource::kPollMs);
    EXPECT_GE(source->fd(), 0);
}

TEST(PowerSupply, RootComesFromTheEnvironmentWhenSet) {
    const char* saved = std::getenv("OSP_POWER_SUPPLY_ROOT");
    // Copied at once, because the setenv() and unsetenv() calls below may invalidate the pointer
    // from getenv(). After that the pointer serves only to tell whether the variable was set.
    const std::string keep = saved ? saved : "";
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, "/sys/class/power_supply"},
        {"", "/sys/class/power_supply"},
        {"/tmp/fake-supply", "/tmp/fake-supply"},
    };
    // A null value stands for an unset variable. One that is set but empty must give the default
    // folder as well.
    for (const auto& [value, root] : cases) {
        if (value)
            ::setenv("OSP_POWER_SUPPLY_ROOT", value, 1);
        else
            ::unsetenv("OSP_POWER_SUPPLY_ROOT");
        EXPECT_EQ(osp::rt::power_supply_root(), root) << (value ? value : "(unset)");
    }
    FakePowerSupply tree;
    tree.add("BAT0", kBat50);
    ::setenv("OSP_POWER_SUPPLY_ROOT", tree.root().c_str(), 1);
    // Called without a root, both functions must take it from the variable, so they run before it
    // is restored.
    EXPECT_TRUE(power_supply_has_battery());
    EXPECT_EQ(make_power_supply_source()->describe(), "power_supply:" + tree.root() + " (BAT0)");
    // Other tests in this process share the environment. A variable that was set but empty is put
    // back as empty, not removed.
    if (saved)
        ::setenv("OSP_POWER_SUPPLY_ROOT", keep.c_str(), 1);
    else
        ::unsetenv("OSP_POWER_SUPPLY_ROOT");
}
