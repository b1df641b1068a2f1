// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyTreeWatch.h"

#include <cerrno>
#include <cstdint>
#include <sys/inotify.h>
#include <unistd.h>

namespace osp::rt {

namespace {

// A file or folder that appears, disappears or is renamed into place.
constexpr std::uint32_t kEntries = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// A value written in place, or its file's mode or owner changed (which may
// make it readable or not).
constexpr std::uint32_t kWrites = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

}  // namespace

std::unique_ptr<PowerSupplyTreeWatch> PowerSupplyTreeWatch::open(const std::string& root) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    std::unique_ptr<PowerSupplyTreeWatch> watch(new PowerSupplyTreeWatch(fd, root));
    if (watch->watch_root() < 0) return nullptr;
    return watch;
}

PowerSupplyTreeWatch::~PowerSupplyTreeWatch() { ::close(fd_); }

int PowerSupplyTreeWatch::watch_root() {
    const int wd = ::inotify_add_watch(fd_, root_.c_str(), kEntries | IN_DELETE_SELF | IN_MOVE_SELF);
    if (wd >= 0) rootWd_ = wd;
    return wd;
}

int PowerSupplyTreeWatch::watch_supply(const std::string& dir) {
    return ::inotify_add_watch(fd_, dir.c_str(), kEntries | kWrites);
}

int PowerSupplyTreeWatch::drain(const std::function<void(const Event&)>& each) {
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
            if ((e->mask & IN_IGNORED) != 0) continue;
            ++events;
            // The name is padded with NULs to the event's length.
            std::string_view name = e->len ? std::string_view(e->name) : std::string_view();
            each(Event{(e->mask & IN_Q_OVERFLOW) ? -1 : e->wd, e->mask, name});
        }
    }
}

}  // namespace osp::rt
