// SPDX-License-Identifier: MIT
// Prints what the battery source costs per call: the battery check the
// launcher makes once, a reading from the kept supplies, and the walk and
// reading each poll or uevent wake makes.
// Figures, not a test.
#include "battery/PowerSupplyMonitor.h"
#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace osp::rt;

namespace {

void report(const std::string& what, int runs, const std::function<void()>& step) {
    step();  // warm the dentry cache
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) step();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    std::printf("%-52s %8.1f us\n", what.c_str(), took.count() / runs);
}

void time_tree(const std::string& name, const std::string& root) {
    PowerSupplySource source(root);
    int level = 0;
    bool charging = false;
    report(name + ": power_supply_has_battery", 2000, [&] { power_supply_has_battery(root); });
    report(name + ": one reading (charging + level)", 2000, [&] {
        source.charging(charging);
        source.level(level);
    });
    // A uevent walks the folder again before it reads.
    report(name + ": one uevent's reading (walk, charging + level)", 2000, [&] {
        source.on_readable();
        source.charging(charging);
        source.level(level);
    });
}

}  // namespace

int main() {
    // A laptop's usual set: mains, USB-C port, battery, a mouse's battery.
    FakePowerSupply tree;
    tree.add("AC", {{"type", "Mains\n"}, {"online", "1\n"}});
    tree.add("ucsi-source-psy-USBC000:001", {{"type", "USB\n"}, {"online", "0\n"}});
    tree.add("BAT0", {{"type", "Battery\n"},
                      {"present", "1\n"},
                      {"scope", "System\n"},
                      {"capacity", "73\n"},
                      {"status", "Charging\n"},
                      {"energy_full", "50000000\n"},
                      {"charge_full", "4000000\n"}});
    tree.add("hidpp_battery_0", {{"type", "Battery\n"}, {"scope", "Device\n"}, {"capacity", "40\n"}});
    time_tree("fake tree", tree.root());
    if (power_supply_has_battery("/sys/class/power_supply"))
        time_tree("/sys/class/power_supply", "/sys/class/power_supply");
    else
        std::printf("/sys/class/power_supply: no battery on this machine\n");

    std::string why;
    if (auto monitor = PowerSupplyMonitor::open(&why)) {
        report(std::string("idle drain (") + monitor->source() + " monitor)", 20000, [&] { monitor->drain(); });
        std::printf("battery wakes while idle: 1 per %d s with the monitor\n", PowerSupplySource::kSafetyPollMs / 1000);
    } else {
        std::printf("no udev monitor (%s): 1 battery wake per %d s\n", why.c_str(), PowerSupplySource::kPollMs / 1000);
    }
    return 0;
}
