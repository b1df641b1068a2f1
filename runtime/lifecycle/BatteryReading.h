// SPDX-License-Identifier: MIT
// The battery as the runtime reads it: one reading a turn of the loop,
// shared by the poll, the application, the frame and the services that one
// wake runs (or, from a source whose events tell of its changes, one
// reading for as long as the source says it may stand, until an event). It watches the source (its signal, descriptor
// and poll) and says when something may have changed.
#pragma once

#include "battery/BatterySource.h"
#include "loop/EventLoop.h"

#include <cstdint>
#include <functional>

namespace osp::rt {

class BatteryReading {
public:
    // changed runs after anything that may have changed the battery (its
    // signal, a uevent, a poll); taken is told of each fresh reading.
    BatteryReading(EventLoop& loop, BatterySource& source, std::function<void()> changed);
    ~BatteryReading();
    BatteryReading(const BatteryReading&) = delete;
    BatteryReading& operator=(const BatteryReading&) = delete;

    // This turn's reading. A failed reading leaves the value as the last
    // good one had it.
    const BatterySnapshot& get() const;
    BatterySource& source() const { return source_; }
    // Told once for each fresh reading (the services hand it on).
    std::function<void()> taken;

private:
    void stale() { valid_ = false; }
    EventLoop& loop_;
    BatterySource& source_;
    std::function<void()> changed_;
    EventLoop::TimerId poll_ = 0;
    mutable BatterySnapshot snapshot_;
    mutable std::uint64_t turn_ = 0;   // the loop turn it was read in
    mutable std::int64_t readMs_ = 0;  // and when
    mutable bool valid_ = false;
};

}  // namespace osp::rt
