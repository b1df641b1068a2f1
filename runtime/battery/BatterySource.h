// SPDX-License-Identifier: MIT
// Where the battery readings come from. The runtime core asks a source for
// its readings and learns of possible changes through `changed`, through the
// source's file descriptor, or by polling at the source's interval.
#pragma once

#include "battery/PowerReading.h"

#include <functional>
#include <memory>
#include <string>

namespace osp::rt {

// The battery as one wake of the loop saw it: read once, on first use, and
// shared by the runtime's own tracking, the application, the frame and the
// platform's services.
struct BatterySnapshot {
    bool levelOk = false;
    int level = 0;
    bool chargingOk = false;
    bool charging = false;
    // Every value behind level and charging, for the services (time left,
    // health, peripherals); null for a source that reads no supplies. The
    // same reading object as last time means no value changed: a reader may
    // skip its work on pointer equality (a new object may still hold the
    // same values).
    std::shared_ptr<const power::PowerReading> reading;
};

class BatterySource {
public:
    virtual ~BatterySource() = default;

    // False when the reading failed; the argument is then left as it was.
    virtual bool level(int& percent) = 0;
    virtual bool charging(bool& on) = 0;
    // Level and charging from one reading (a source that reads files reads
    // them once here); by default the two calls above.
    virtual BatterySnapshot read() {
        BatterySnapshot s;
        s.levelOk = level(s.level);
        s.chargingOk = charging(s.charging);
        return s;
    }

    // Readable when the state may have changed (-1: none).
    virtual int fd() const { return -1; }
    // Called when fd() is readable; drains it.
    virtual void on_readable() {}
    // The loop waits on fd() and calls on_readable whenever it is readable
    // (the real clock): a reading then need not look at fd() itself first,
    // which would cost a system call at every reading. A loop on the virtual
    // clock never looks at descriptors.
    virtual void set_fd_watched(bool) {}
    // Called at each poll, before the state is read again: whatever the
    // source keeps about where its readings come from may be out of date.
    virtual void on_poll() {}
    // Milliseconds between polls when nothing else signals changes (0: never).
    virtual int poll_interval_ms() const { return 0; }
    // How long one reading may stand for the battery while fd() tells of its
    // changes (0: it is read anew at every turn that asks).
    virtual int reuse_ms() const { return 0; }
    virtual std::string describe() const = 0;
    // A made-up battery (options, scripts, keys): the screen says so.
    virtual bool simulated() const { return false; }

    // Set by the runtime; a source calls it when it knows its state changed.
    std::function<void()> changed;
};

// Level and charger set by hand (options, scripts, keys). Any integer level
// is reported as it is.
class SimulatedBattery : public BatterySource {
public:
    SimulatedBattery(int level = 50, bool charging = false) : level_(level), charging_(charging) {}
    bool level(int& percent) override {
        percent = level_;
        return true;
    }
    bool charging(bool& on) override {
        on = charging_;
        return true;
    }
    std::string describe() const override { return "simulated"; }
    bool simulated() const override { return true; }

    void set_level(int level);
    void set_charging(bool on);
    // What the battery keys of a window or terminal do: the level by delta,
    // kept within 0 to 100, and the charger plugged or unplugged.
    void step(int delta);
    void toggle_charging() { set_charging(!charging_); }
    int current_level() const { return level_; }
    bool is_charging() const { return charging_; }

private:
    int level_;
    bool charging_;
};

// The power_supply folder to read: $OSP_POWER_SUPPLY_ROOT when set and not
// empty (a fake tree for tests and benchmarks), else /sys/class/power_supply.
std::string power_supply_root();

// Linux power_supply readings. On the kernel's own folder the source wakes on
// udev events; on any other folder, or where no monitor can open, it polls.
std::unique_ptr<BatterySource> make_power_supply_source(const std::string& root = power_supply_root());
// True when root holds at least one system battery (type Battery, present,
// not device-scoped). One walk of the folder, reading a few tiny files.
bool power_supply_has_battery(const std::string& root = power_supply_root());

}  // namespace osp::rt
