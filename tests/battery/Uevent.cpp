// SPDX-License-Identifier: MIT
#include "Uevent.h"

#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace uevent {

bool request_change(const std::string& deviceDir) {
    const int fd = ::open((deviceDir + "/uevent").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The kernel handles the action during this write, so a refusal shows up here as -1.
    const bool ok = ::write(fd, "change", 6) == 6;
    ::close(fd);
    return ok;
}

std::string first_power_supply() {
    std::error_code ec;
    // With ec, a missing directory gives an empty range instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec))
        return entry.path().string();
    return "";
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Timeout (0) and error (-1) both give false.
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace uevent
