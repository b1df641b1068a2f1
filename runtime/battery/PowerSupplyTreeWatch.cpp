// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyTreeWatch.h"

#include <cerrno>
#include <cstdint>
#include <sys/inotify.h>
#include <unistd.h>

namespace osp::rt {

namespace {

// A file or folder that appears, disappears or is renamed into place; a
// write in place is not among them (it is read at the next poll).
constexpr std::uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

}  // namespace

std::unique_ptr<PowerSupplyTreeWatch> PowerSupplyTreeWatch::open(const std::string& root) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::inotify_add_watch(fd, root.c_str(), kEntries | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PowerSupplyTreeWatch>(new PowerSupplyTreeWatch(fd));
}

PowerSupplyTreeWatch::~PowerSupplyTreeWatch() { ::close(fd_); }

void PowerSupplyTreeWatch::watch_supply(const std::string& dir) {
    // A supply that cannot be watched is still read; the minute's walk
    // catches what changes inside it.
    (void)::inotify_add_watch(fd_, dir.c_str(), kEntries);
}

int PowerSupplyTreeWatch::drain() {
    alignas(inotify_event) char buffer[4096];
    int events = 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return events;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            // A removed folder's own watch ends some time after its parent
            // told of the removal: that end is no change of its own.
            if ((e->mask & IN_IGNORED) == 0) ++events;
        }
    }
}

}  // namespace osp::rt
