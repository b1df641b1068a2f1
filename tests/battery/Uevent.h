// SPDX-License-Identifier: MIT
// Asking the kernel for real uevents, where the machine lets us (root and a
// writable /sys).
#pragma once

#include <string>

namespace uevent {

// Writes "change" to a device's uevent file; false when that is refused.
bool request_change(const std::string& deviceDir);
// A device of no interest to a battery monitor.
inline const char* kOtherDevice = "/sys/class/mem/null";
// The first entry of /sys/class/power_supply, or "" when there is none.
std::string first_power_supply();
// Waits up to ms for fd to be readable.
bool readable(int fd, int ms);

}  // namespace uevent
