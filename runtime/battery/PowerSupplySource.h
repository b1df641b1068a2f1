// BatterySource over Linux /sys/class/power_supply. Every reading walks the
// folder afresh: the files are tiny and batteries come and go (docks, hot
// swap). With a PowerSupplyMonitor the loop wakes on uevents and a slow poll
// only backs up the level; without one the source is polled.
#pragma once

#include "battery/BatterySource.h"
#include "battery/PowerSupplyMonitor.h"

#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class PowerSupplySource : public BatterySource {
public:
    // Without a monitor the source is polled every kPollMs.
    explicit PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor = nullptr);

    // Not every kernel driver sends a uevent when only the level moves (many
    // ACPI and fuel-gauge batteries report status changes only), so a monitor
    // is backed by a poll this slow: one wake a minute costs nothing, and a
    // level takes minutes to cross a step that the application sees.
    static constexpr int kSafetyPollMs = 60000;
    // Without events: a plugged charger shows within 5 s, the status
    // screen's own refresh period, at 12 short wakes a minute.
    static constexpr int kPollMs = 5000;

    // The level of the system batteries, combined by capacity.
    bool level(int& percent) override;
    // True while a mains, USB or wireless supply is online or a battery charges.
    bool charging(bool& on) override;
    int fd() const override { return monitor_ ? monitor_->fd() : -1; }
    void on_readable() override;
    int poll_interval_ms() const override { return monitor_ ? kSafetyPollMs : kPollMs; }
    std::string describe() const override;

    const std::string& root() const { return root_; }
    const PowerSupplyMonitor* monitor() const { return monitor_.get(); }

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
    std::unique_ptr<PowerSupplyMonitor> monitor_;
};

} // namespace osp::rt
