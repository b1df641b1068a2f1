// BatterySource over Linux /sys/class/power_supply. Every reading walks the
// folder afresh: the files are tiny and batteries come and go (docks, hot
// swap). Changes are found by polling; a udev monitor on the power_supply
// subsystem can later give fd() and on_readable() to wake the loop sooner.
#pragma once

#include "battery/BatterySource.h"

#include <string>
#include <vector>

namespace osp::rt {

class PowerSupplySource : public BatterySource {
public:
    explicit PowerSupplySource(std::string root);

    // The level of the system batteries, combined by capacity.
    bool level(int& percent) override;
    // True while a mains, USB or wireless supply is online or a battery charges.
    bool charging(bool& on) override;
    int poll_interval_ms() const override { return 10000; }
    std::string describe() const override;

    const std::string& root() const { return root_; }

    // What one walk of the folder found. ok is false when the folder or a
    // file that decides which supplies count could not be read.
    struct Scan {
        bool ok = true;
        std::vector<std::string> batteries;  // system batteries, by name, sorted
        std::vector<std::string> chargers;   // mains, USB and wireless supplies
    };
    static Scan scan(const std::string& root);

private:
    std::string root_;
};

} // namespace osp::rt
