// SPDX-License-Identifier: MIT
// The udev monitor against the machine's own uevents, where it can open.
#include "battery/PowerSupplyMonitor.h"
#include "battery/PowerSupplySource.h"

#include "FakePowerSupply.h"
#include "Uevent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

using osp::rt::PowerSupplyMonitor;
using osp::rt::PowerSupplySource;

namespace {

// Checks a udev monitor opened on the real machine: an idle one must not block, power_supply
// events count and other devices' events do not, and where none opens the factory falls back to
// polling. The fixture opens a fresh monitor before a test and skips the test if that fails, so
// the bodies use the pointer unchecked. The fallback test takes the opposite case and skips where
// a monitor does open.
class Monitor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        monitor = PowerSupplyMonitor::open(&why);
        if (!monitor) GTEST_SKIP() << "no udev monitor on this machine: " << why;
    }
    std::unique_ptr<PowerSupplyMonitor> monitor;
};

}  // namespace

TEST_F(Monitor, IdleMonitorNeverBlocks) {
    // Saved before the move below, which leaves the fixture's pointer null; the source must then
    // report this same descriptor.
    const int fd = monitor->fd();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK) << "a drain would hang the loop";
    EXPECT_EQ(monitor->drain(), 0);
    const std::string source = monitor->source();
    EXPECT_TRUE(source == "udev" || source == "kernel") << source;

    FakePowerSupply tree;
    PowerSupplySource battery(tree.root(), std::move(monitor));
    EXPECT_EQ(battery.fd(), fd);
    EXPECT_EQ(battery.poll_interval_ms(), PowerSupplySource::kSafetyPollMs);
    battery.on_readable();
}

TEST_F(Monitor, OtherDevicesEventsAreTakenOffButNotCounted) {
    if (!uevent::request_change(uevent::kOtherDevice))
        GTEST_SKIP() << "cannot ask the kernel for a uevent (needs root and a writable /sys)";
    // Through udevd the event is dropped in the kernel; straight from the
    // kernel it arrives and libudev filters it out as it is read.
    uevent::readable(monitor->fd(), 500);
    EXPECT_EQ(monitor->drain(), 0);
    EXPECT_FALSE(uevent::readable(monitor->fd(), 0)) << "left on the socket, the loop would spin";
}

TEST_F(Monitor, APowerSupplyEventIsCounted) {
    const std::string supply = uevent::first_power_supply();
    if (supply.empty()) GTEST_SKIP() << "no power_supply device on this machine";
    if (!uevent::request_change(supply)) GTEST_SKIP() << "cannot ask the kernel for a uevent on " << supply;
    ASSERT_TRUE(uevent::readable(monitor->fd(), 2000));
    // At least one rather than exactly one, since the machine may send power_supply events of its
    // own in the meantime.
    EXPECT_GE(monitor->drain(), 1);
}

TEST(PowerSupplyFallback, SaysOnceThatItPolls) {
    std::string why;
    if (PowerSupplyMonitor::open(&why)) GTEST_SKIP() << "a udev monitor runs here";
    testing::internal::CaptureStderr();
    auto first = osp::rt::make_power_supply_source("/sys/class/power_supply");
    auto second = osp::rt::make_power_supply_source("/sys/class/power_supply");
    // The capture spans both calls, so equality with a single line shows that the second one
    // printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "osp: no udev (" + why + "); polling the battery every 5 s\n");
    EXPECT_EQ(first->fd(), -1);
    EXPECT_EQ(first->poll_interval_ms(), PowerSupplySource::kPollMs);
}
