// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyMonitor.h"

#include <libudev.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace osp::rt {

struct PowerSupplyMonitor::State {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    const char* source = "udev";
    ~State() {
        if (monitor) udev_monitor_unref(monitor);
        if (context) udev_unref(context);
    }
};

namespace {

bool fail(std::string* why, const std::string& what, int error) {
    if (why) *why = what + ": " + std::strerror(error);
    return false;
}

}  // namespace

std::unique_ptr<PowerSupplyMonitor> PowerSupplyMonitor::open(std::string* why) {
    auto state = std::make_unique<State>();
    state->context = udev_new();
    if (!state->context) {
        fail(why, "udev_new failed", errno);
        return nullptr;
    }
    // Without udevd, a "udev" monitor joins a group nobody sends to and hears
    // nothing, silently. The kernel's own uevents then carry the same change;
    // we only take an event as a cue to re-read sysfs, which the kernel has
    // updated before it sends, so udevd's rules add nothing we need.
    if (::access("/run/udev/control", F_OK) != 0) state->source = "kernel";
    state->monitor = udev_monitor_new_from_netlink(state->context, state->source);
    if (!state->monitor) {
        fail(why, "cannot open a netlink uevent socket", errno);
        return nullptr;
    }
    if (int r = udev_monitor_filter_add_match_subsystem_devtype(state->monitor, "power_supply", nullptr); r < 0) {
        fail(why, "cannot filter uevents for power_supply", -r);
        return nullptr;
    }
    if (int r = udev_monitor_enable_receiving(state->monitor); r < 0) {
        fail(why, "cannot receive uevents", -r);
        return nullptr;
    }
    return std::unique_ptr<PowerSupplyMonitor>(new PowerSupplyMonitor(std::move(state)));
}

PowerSupplyMonitor::PowerSupplyMonitor(std::unique_ptr<State> state) : state_(std::move(state)) {}

PowerSupplyMonitor::~PowerSupplyMonitor() = default;

int PowerSupplyMonitor::fd() const { return udev_monitor_get_fd(state_->monitor); }

const char* PowerSupplyMonitor::source() const { return state_->source; }

int PowerSupplyMonitor::drain() {
    // Bounded so that a storm of uevents cannot hold the loop; the socket
    // stays readable and the loop comes back for the rest.
    constexpr int kMostPerCall = 256;
    int found = 0;
    for (int i = 0; i < kMostPerCall; ++i) {
        udev_device* device = udev_monitor_receive_device(state_->monitor);
        if (!device) {
            // An overflowed socket reports ENOBUFS once and then goes on; the
            // lost events do not matter, since every wake re-reads the state.
            if (errno == ENOBUFS || errno == EINTR) continue;
            break;  // EAGAIN: nothing left
        }
        const char* subsystem = udev_device_get_subsystem(device);
        if (subsystem && std::strcmp(subsystem, "power_supply") == 0) ++found;
        udev_device_unref(device);
    }
    return found;
}

}  // namespace osp::rt
