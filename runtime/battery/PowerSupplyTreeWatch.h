// SPDX-License-Identifier: MIT
// Wakes the event loop when supplies come or go in a power_supply folder
// that is not the kernel's (a fake tree for tests, benchmarks and
// demonstrations), where no uevent is ever sent: inotify on the folder and
// on each supply's own folder. Values written into a file in place send
// nothing; they are polled, and read through descriptors kept open.
#pragma once

#include <memory>
#include <string>

namespace osp::rt {

class PowerSupplyTreeWatch {
public:
    // Null when inotify cannot watch root here (no such folder, limits).
    static std::unique_ptr<PowerSupplyTreeWatch> open(const std::string& root);
    ~PowerSupplyTreeWatch();
    PowerSupplyTreeWatch(const PowerSupplyTreeWatch&) = delete;
    PowerSupplyTreeWatch& operator=(const PowerSupplyTreeWatch&) = delete;

    // Also watches one supply's folder for files that come, go or are
    // replaced; watching it again changes nothing.
    void watch_supply(const std::string& dir);
    // Non-blocking; readable while events wait.
    int fd() const { return fd_; }
    // Reads the events waiting now, without blocking; returns how many told
    // of a change.
    int drain();

private:
    explicit PowerSupplyTreeWatch(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace osp::rt
