// SPDX-License-Identifier: MIT
// Wakes the event loop when the kernel reports a power_supply change: a
// charger plugged or pulled, a battery added or removed, and on most
// machines each new level. Built on libudev; without it the build picks a
// fallback whose open() always fails, and the battery is polled instead.
#pragma once

#include <memory>
#include <string>

namespace osp::rt {

class PowerSupplyMonitor {
public:
    // Null when no monitor can run here; why says what failed.
    static std::unique_ptr<PowerSupplyMonitor> open(std::string* why = nullptr);
    ~PowerSupplyMonitor();
    PowerSupplyMonitor(const PowerSupplyMonitor&) = delete;
    PowerSupplyMonitor& operator=(const PowerSupplyMonitor&) = delete;

    // Non-blocking; readable while events wait.
    int fd() const;
    // Reads the events waiting now, without blocking; returns how many were
    // power_supply events.
    int drain();
    // "udev" (events after udevd has handled them) or "kernel".
    const char* source() const;

    struct State;

private:
    explicit PowerSupplyMonitor(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace osp::rt
