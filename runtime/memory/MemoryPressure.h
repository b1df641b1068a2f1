// SPDX-License-Identifier: MIT
// Where "the system is short of memory" comes from: a descriptor that the
// loop waits on, and a call that says whether what woke it is a new report.
// Nothing polls: the kernel wakes us.
#pragma once

#include <poll.h>

#include <memory>
#include <string>

namespace osp::rt {

class MemoryPressure {
public:
    virtual ~MemoryPressure() = default;
    // Wakes when memory may be short, with the poll events poll_events()
    // names: POLLPRI for the kernel's trigger and memory.events, whose files
    // are always readable (waiting on POLLIN as well would never sleep).
    virtual int fd() const = 0;
    virtual short poll_events() const { return POLLPRI; }
    // Called when fd() woke the loop: true when this is a new report of
    // memory pressure (the application is then told once).
    virtual bool take() = 0;
    virtual std::string describe() const = 0;
};

// The kernel's pressure-stall trigger on /proc/pressure/memory (150 ms of
// stalled tasks within 2 s), else the cgroup's memory.events (a rise of its
// high, max or oom counts). Null with why when neither can be had.
std::unique_ptr<MemoryPressure> open_memory_pressure(std::string* why);

}  // namespace osp::rt
