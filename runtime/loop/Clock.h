// SPDX-License-Identifier: MIT
// Time for the event loop: the machine's monotonic clock, or a virtual clock
// that tests and scripts move forward by hand.
#pragma once

#include <cstdint>

namespace osp::rt {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the clock was made.
    virtual std::int64_t now_ms() const = 0;
    virtual bool is_virtual() const = 0;
};

class RealClock : public Clock {
public:
    RealClock();
    std::int64_t now_ms() const override;
    bool is_virtual() const override { return false; }
    // Nanoseconds of the monotonic clock at now_ms() == 0.
    std::int64_t origin_ns() const { return originNs_; }

private:
    std::int64_t originNs_;
};

class VirtualClock : public Clock {
public:
    std::int64_t now_ms() const override { return now_; }
    bool is_virtual() const override { return true; }
    void set(std::int64_t ms) { now_ = ms; }

private:
    std::int64_t now_ = 0;
};

}  // namespace osp::rt
