// SPDX-License-Identifier: MIT
// power_supply trees as real machines and real bug reports have them, each
// read as --status reads it and held against what UPower (the reader GNOME,
// KDE and Xfce use) makes of the same tree. Where we answer otherwise on
// purpose, the row says why (and the manual says it too).
#include "services/power/PowerTracker.h"

#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace osp::rt::power;

namespace {

constexpr PowerState D = PowerState::Discharging;
constexpr PowerState C = PowerState::Charging;
constexpr PowerState F = PowerState::Full;
constexpr PowerState U = PowerState::Unknown;

using Files = FakePowerSupply::Files;

Files battery(Files more) {
    Files f = {{"type", "Battery\n"}, {"present", "1\n"}};
    f.insert(more.begin(), more.end());
    return f;
}

int open_descriptors() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d)) ++n;
    if (d) ::closedir(d);
    return n;
}

// Each supply's uevent as the kernel would write it from its value files
// (regular files only: a broken one is left out of it, as the kernel leaves
// out a property it cannot read).
void write_uevents(const FakePowerSupply& tree) {
    for (const auto& supply : std::filesystem::directory_iterator(tree.root())) {
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(supply.path())))
            continue;  // a supply the rows made a loop or a file of
        std::string text;
        for (const auto& file : std::filesystem::directory_iterator(supply.path())) {
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file.path())) ||
                file.path().filename() == "uevent")
                continue;
            std::ifstream in(file.path());
            std::string line;
            std::getline(in, line);
            std::string key = file.path().filename().string();
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            text += "POWER_SUPPLY_" + key + "=" + line + "\n";
        }
        std::ofstream(supply.path() / "uevent") << text;
    }
}

// What a reading says of each battery, to hold two readings side by side.
std::string values_of(const PowerReading& r) {
    auto num = [](const std::optional<long>& v) { return v ? std::to_string(*v) : std::string("-"); };
    std::string out = r.chargerOnline ? "online" : "offline";
    for (const auto* list : {&r.batteries, &r.devices})
        for (const BatteryReading& b : *list)
            out += "; " + b.name + " " + std::to_string(int(b.state)) + " " + num(b.capacity) + " " + b.capacityLevel +
                   " " + num(b.now) + " " + num(b.full) + " " + num(b.rate) + " " + num(b.voltage);
    return out;
}

}  // namespace

TEST(PowerTrees, AsUpowerReadsThem) {
    struct Row {
        const char* tree;
        const char* upower;  // what UPower reads from the same tree
        std::function<void(const FakePowerSupply&)> make;
        int level;
        PowerState state;
        std::optional<int> minutes;
        std::optional<int> health;
        const char* complaint = nullptr;  // a file named on standard error
    };
    const Row rows[] = {
        {"laptop in energy units (ThinkPad, Dell)", "80 %, discharging, 4.0 h, capacity 87.7 %",
         [](const FakePowerSupply& t) {
             t.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"capacity", "80\n"},
                                    {"energy_now", "40000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"energy_full_design", "57000000\n"},
                                    {"power_now", "10000000\n"},
                                    {"voltage_now", "12000000\n"}}));
         },
         80, D, 240, 88},
        {"charge units with a stray energy_now and no energy_full", "40 %, discharging, 4.2 h, capacity 95.5 %",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"charge_now", "4200000\n"},
                                    {"charge_full", "10500000\n"},
                                    {"charge_full_design", "11000000\n"},
                                    {"energy_now", "99000000\n"},
                                    {"current_now", "1000000\n"},
                                    {"voltage_now", "11100000\n"}}));
         },
         40, D, 252, 95},
        {"two batteries, 48 + 1.5 of 60 + 60 Wh (internal and external)", "41.25 %, 4.95 h",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"energy_now", "48000000\n"},
                                    {"energy_full", "60000000\n"},
                                    {"power_now", "10000000\n"}}));
             t.add("BAT1", battery({{"status", "Discharging\n"},
                                    {"energy_now", "1500000\n"},
                                    {"energy_full", "60000000\n"},
                                    {"power_now", "0\n"}}));
         },
         41, D, 297, std::nullopt},
        {"only capacity (many ARM boards, Chromebooks)", "73 %, no time",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "73\n"}}));
         },
         73, D, std::nullopt, std::nullopt},
        // UPower shows 0 % here; a band is not an empty battery, and 0 %
        // would raise the critical warning on a working one.
        {"only capacity_level (some fuel gauges)", "0 %, level normal (we: the band's middle, 50 %)",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity_level", "Normal\n"}}));
         },
         50, D, std::nullopt, std::nullopt},
        {"firmware says Unknown, no charger online", "discharging",
         [](const FakePowerSupply& t) {
             t.add("AC", {{"type", "Mains\n"}, {"online", "0\n"}});
             t.add("BAT0", battery({{"status", "Unknown\n"},
                                    {"capacity", "64\n"},
                                    {"energy_now", "32000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"power_now", "8000000\n"}}));
         },
         64, D, 240, std::nullopt},
        // A charger online and Unknown is also what a battery held at a
        // charge threshold says: one reading cannot tell, so it stays
        // Unknown until the energy is seen to rise.
        {"firmware says Unknown, a charger online", "charging (we: unknown until the energy rises)",
         [](const FakePowerSupply& t) {
             t.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
             t.add("BAT0", battery({{"status", "Unknown\n"}, {"capacity", "64\n"}}));
         },
         64, U, std::nullopt, std::nullopt},
        {"a battery over 100 % (energy_now above energy_full)", "100 %, fully charged, capacity 100 %",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Full\n"},
                                    {"capacity", "104\n"},
                                    {"energy_now", "52000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"energy_full_design", "48000000\n"}}));
         },
         100, F, std::nullopt, 100},
        {"a dead rate (power_now 0 while discharging)", "62 %, discharging, no time",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"energy_now", "31000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"power_now", "0\n"}}));
         },
         62, D, std::nullopt, std::nullopt},
        {"a 500 W rate (an unscaled value)", "62 %, the rate discarded, no time",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"energy_now", "31000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"power_now", "500000000\n"}}));
         },
         62, D, std::nullopt, std::nullopt, "power_now"},
        {"a blank capacity file beside good energy files", "80 % from the energies",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"capacity", "\n"},
                                    {"energy_now", "40000000\n"},
                                    {"energy_full", "50000000\n"},
                                    {"power_now", "10000000\n"}}));
         },
         80, D, 240, std::nullopt, "capacity"},
        {"energy_full 2147483647 over a design of 1", "capacity capped at 100 %",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"},
                                    {"energy_now", "1073741823\n"},
                                    {"energy_full", "2147483647\n"},
                                    {"energy_full_design", "1\n"}}));
         },
         50, D, std::nullopt, 100},
        {"a mouse beside the laptop's battery", "60 % for the system; the mouse a device of its own",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "60\n"}}));
             t.add("hidpp_battery_0", battery({{"scope", "Device\n"},
                                               {"capacity", "5\n"},
                                               {"status", "Discharging\n"},
                                               {"model_name", "MX Master 3\n"}}));
         },
         60, D, std::nullopt, std::nullopt},
        {"a supply that is a symlink loop beside a good battery", "the good battery",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "70\n"}}));
             ASSERT_EQ(::symlink("loop", (t.root() + "/loop").c_str()), 0);
         },
         70, D, std::nullopt, std::nullopt},
        {"a supply whose type is a device file beside a good battery", "the good battery",
         [](const FakePowerSupply& t) {
             t.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "70\n"}}));
             t.add("BAT9", {{"capacity", "1\n"}});
             ASSERT_EQ(::symlink("/dev/zero", (t.root() + "/BAT9/type").c_str()), 0);
         },
         70, D, std::nullopt, std::nullopt, "BAT9/type"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tree) + " (UPower: " + row.upower + ")");
        FakePowerSupply tree;
        row.make(tree);
        testing::internal::CaptureStderr();
        const PowerSummary s = read_power_summary(tree.root());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(s.present);
        EXPECT_EQ(s.level, row.level);
        EXPECT_EQ(s.state, row.state);
        EXPECT_EQ(s.minutesLeft, row.minutes);
        EXPECT_EQ(s.healthPercent, row.health);
        if (row.complaint) {
            EXPECT_NE(said.find(tree.root()), std::string::npos) << said;
            EXPECT_NE(said.find(row.complaint), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        // Read through uevents that say what the files say, as the kernel's
        // folder is read: the same values, the same complaint.
        write_uevents(tree);
        testing::internal::CaptureStderr();
        const std::string viaFiles = values_of(osp::rt::PowerSupplySource::read_once(tree.root(), false));
        const std::string saidViaFiles = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(values_of(osp::rt::PowerSupplySource::read_once(tree.root(), true)), viaFiles);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), saidViaFiles);
    }
}

// Through uevents a battery is one read: its uevent is what is kept open,
// its values come from it, and what it lacks, or all when it cannot be
// read, from the value files.
TEST(PowerTrees, UeventsAreOneReadABattery) {
    FakePowerSupply tree;
    tree.add("BAT0", battery({{"status", "Discharging\n"},
                              {"capacity", "61\n"},
                              {"energy_now", "30000000\n"},
                              {"energy_full", "50000000\n"},
                              {"power_now", "5000000\n"}}));
    tree.add("BAT1", battery({{"status", "Charging\n"}, {"capacity", "20\n"}}));
    // BAT0's uevent says another level than its file and nothing of its rate.
    tree.add("BAT0", {{"uevent", "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=59\n"
                                 "POWER_SUPPLY_ENERGY_NOW=29000000\nPOWER_SUPPLY_ENERGY_FULL=50000000\n"}});
    tree.break_file("BAT1", "uevent");
    const PowerReading r = osp::rt::PowerSupplySource::read_once(tree.root(), true);
    ASSERT_EQ(r.batteries.size(), 2u);
    EXPECT_EQ(r.batteries[0].capacity, 59);
    EXPECT_EQ(r.batteries[0].now, 29000000);
    EXPECT_EQ(r.batteries[0].rate, 5000000);  // from power_now
    EXPECT_EQ(r.batteries[1].capacity, 20);   // the uevent cannot be read: the files
    EXPECT_EQ(r.batteries[1].state, C);
}

// Read at every reading, a uevent that holds the last reading's bytes is
// not parsed: the same reading object. A battery with a value from its own
// file is read whole each time, as that file may change under the same
// uevent.
TEST(PowerTrees, AnUnchangedUeventIsTheSameReading) {
    FakePowerSupply tree;
    tree.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "61\n"}}));
    tree.add("BAT1", battery({{"status", "Discharging\n"},
                              {"energy_now", "20000000\n"},
                              {"energy_full", "50000000\n"},
                              {"power_now", "5000000\n"}}));
    auto uevent = [&](const char* name, const std::string& values) {
        tree.add(name, {{"uevent", std::string("POWER_SUPPLY_NAME=") + name + "\n" + values}});
    };
    uevent("BAT0", "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=61\n");
    uevent("BAT1",
           "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_ENERGY_NOW=20000000\nPOWER_SUPPLY_ENERGY_FULL=50000000\n");
    osp::rt::PowerSupplySource source(tree.root(), nullptr, true);
    const auto first = source.read().reading;
    ASSERT_EQ(first->batteries.size(), 2u);
    EXPECT_EQ(source.read().reading, first);
    // The uevent is what the kernel says now; a file beside it does not count.
    tree.add("BAT0", {{"capacity", "10\n"}});
    EXPECT_EQ(source.read().reading, first);
    uevent("BAT0", "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=60\n");
    const auto second = source.read().reading;
    EXPECT_NE(second, first);
    EXPECT_EQ(second->batteries[0].capacity, 60);
    EXPECT_EQ(second->batteries[1], first->batteries[1]);
    // BAT1's rate is not in its uevent: its file is read at each reading.
    tree.add("BAT1", {{"power_now", "6000000\n"}});
    const auto third = source.read().reading;
    EXPECT_NE(third, second);
    EXPECT_EQ(third->batteries[1].rate, 6000000);
    EXPECT_EQ(source.read().reading, third) << "the same values, the same reading";
    EXPECT_EQ(source.walks(), 1);
}

TEST(PowerTrees, PeripheralsAreListedNotCounted) {
    FakePowerSupply tree;
    tree.add("BAT0", battery({{"status", "Discharging\n"}, {"capacity", "60\n"}}));
    tree.add("hidpp_battery_0", battery({{"scope", "Device\n"}, {"capacity", "5\n"}, {"model_name", "MX Master 3\n"}}));
    tree.add("hid-keyboard", battery({{"scope", "Device\n"}, {"capacity_level", "Low\n"}}));
    const PowerSummary s = read_power_summary(tree.root());
    EXPECT_EQ(s.level, 60);
    ASSERT_EQ(s.devices.size(), 2u);
    EXPECT_EQ(s.devices[0].name, "hid-keyboard");
    EXPECT_EQ(s.devices[0].level, std::nullopt);
    EXPECT_EQ(s.devices[0].capacityLevel, "Low");
    EXPECT_EQ(s.devices[1].model, "MX Master 3");
    EXPECT_EQ(s.devices[1].level, 5);
}

// A bounded number of descriptors whatever the number of supplies: 200
// batteries read whole under the usual limit of 1024.
TEST(PowerTrees, TwoHundredBatteriesUnderADescriptorLimit) {
    FakePowerSupply tree;
    for (int i = 0; i < 200; ++i)
        tree.add("BAT" + std::to_string(1000 + i), battery({{"status", "Discharging\n"},
                                                            {"energy_now", std::to_string(20000000 + i * 10000) + "\n"},
                                                            {"energy_full", "50000000\n"},
                                                            {"energy_full_design", "60000000\n"},
                                                            {"power_now", "5000000\n"},
                                                            {"voltage_now", "12000000\n"},
                                                            {"capacity", "40\n"}}));
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit tight = limit;
    tight.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int before = open_descriptors();
    {
        osp::rt::PowerSupplySource source(tree.root());
        const osp::rt::BatterySnapshot b = source.read();
        ASSERT_TRUE(b.levelOk);
        EXPECT_EQ(b.level, 40);
        ASSERT_EQ(b.reading->batteries.size(), 200u);
        EXPECT_EQ(b.reading->batteries[199].now, 20000000 + 199 * 10000);
        EXPECT_LE(source.kept_open(), osp::rt::PowerSupplySource::kMostOpen);
        EXPECT_LE(open_descriptors() - before, osp::rt::PowerSupplySource::kMostOpen + 8);
        // Read again, through the files kept and those opened afresh.
        tree.add("BAT1199", {{"energy_now", "10000000\n"}});
        EXPECT_EQ(source.read().reading->batteries[199].now, 10000000);
    }
    EXPECT_EQ(read_power_summary(tree.root()).batteries.size(), 200u);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}
