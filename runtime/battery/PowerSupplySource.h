// BatterySource over Linux /sys/class/power_supply. Which supplies count,
// and their value files, opened, are kept from one walk of the folder to the
// next; each reading reads only the value files it needs, afresh. The folder
// is walked again after a uevent (or, in a folder that is not the kernel's,
// an inotify event: a supply or file that came or went), at the slow poll
// that backs the monitor up, once a minute when there is no monitor, and
// whenever a reading fails (a battery may have gone). With a
// PowerSupplyMonitor the loop wakes on uevents and a slow poll only backs up
// the level; without one the source is polled.
#pragma once

#include "battery/BatterySource.h"
#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplyMonitor.h"
#include "battery/PowerSupplyTreeWatch.h"

#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

namespace osp::rt {

class PowerSupplySource : public BatterySource {
public:
    // Without a monitor the source is polled every kPollMs; a folder that is
    // not the kernel's is also watched with inotify.
    explicit PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor = nullptr);
    ~PowerSupplySource() override;

    // Not every kernel driver sends a uevent when only the level moves (many
    // ACPI and fuel-gauge batteries report status changes only), so a monitor
    // is backed by a poll this slow: one wake a minute costs nothing, and a
    // level takes minutes to cross a step that the application sees.
    static constexpr int kSafetyPollMs = 60000;
    // Without events: a plugged charger shows within 5 s, the status
    // screen's own refresh period, at 12 short wakes a minute.
    static constexpr int kPollMs = 5000;
    // Without events the values are read at every poll, but the folder is
    // walked only when its listing changed (a supply came or went: watched,
    // or else listed at each poll) and at every kWalkEveryPolls-th poll (a
    // minute), for changes inside a supply that break no reading (a battery
    // no longer present).
    static constexpr int kWalkEveryPolls = 12;

    // The level of the system batteries, combined by capacity.
    bool level(int& percent) override;
    // True while a mains, USB or wireless supply is online or a battery charges.
    bool charging(bool& on) override;
    int fd() const override;
    void on_readable() override;
    void on_poll() override;
    int poll_interval_ms() const override { return monitor_ ? kSafetyPollMs : kPollMs; }
    std::string describe() const override;

    const std::string& root() const { return root_; }
    const PowerSupplyMonitor* monitor() const { return monitor_.get(); }
    bool watched() const { return watch_ != nullptr; }

    // What one walk of the folder found. ok is false when the folder or a
    // file that decides which supplies count could not be read.
    struct Scan {
        bool ok = true;
        std::vector<std::string> batteries;  // system batteries, by name, sorted
        std::vector<std::string> chargers;   // mains, USB and wireless supplies
        std::vector<std::string> entries;    // everything in the folder, sorted
    };
    static Scan scan(const std::string& root);

    // How often this source has walked the folder for its readings.
    int walks() const { return walks_; }

private:
    struct Battery {
        PowerSupplyAttribute capacity, energyNow, energyFull, chargeNow, chargeFull, status;
    };
    struct Supplies {
        bool ok = false;
        std::vector<Battery> batteries;
        std::vector<PowerSupplyAttribute> chargersOnline;
        std::vector<std::string> entries;  // the folder's listing at the walk
    };

    // The folder's entries, sorted; false when it cannot be read.
    static bool list_entries(DIR* d, std::vector<std::string>& names);
    static bool list_entries(const std::string& root, std::vector<std::string>& names);

    void walk();
    // Runs read on the kept supplies, walking first when they are out of
    // date; when it fails on supplies from an earlier walk, walks once more
    // and runs it again.
    template <class F> bool with_supplies(F read);
    static bool level_of(const Supplies& s, int& percent);
    static bool charging_of(const Supplies& s, bool& on);

    std::string root_;
    std::unique_ptr<PowerSupplyMonitor> monitor_;
    std::unique_ptr<PowerSupplyTreeWatch> watch_;
    DIR* listing_ = nullptr;  // kept open for the polls that list the folder
    Supplies supplies_;
    bool stale_ = true;
    int walks_ = 0;
    int pollsSinceWalk_ = 0;
};

} // namespace osp::rt
