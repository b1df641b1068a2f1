// SPDX-License-Identifier: MIT
// Tells what changed in a power_supply folder that is not the kernel's (a
// fake tree for tests, benchmarks and demonstrations), where no uevent is
// ever sent: inotify on the folder (supplies that come or go) and on each
// supply's own folder (its files written, created, removed or renamed into
// place), all on one descriptor. Watches cost no descriptor; each costs one
// of the user's max_user_watches.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace osp::rt {

class PowerSupplyTreeWatch {
public:
    // Null when inotify cannot watch root here (no such folder, limits).
    static std::unique_ptr<PowerSupplyTreeWatch> open(const std::string& root);
    ~PowerSupplyTreeWatch();
    PowerSupplyTreeWatch(const PowerSupplyTreeWatch&) = delete;
    PowerSupplyTreeWatch& operator=(const PowerSupplyTreeWatch&) = delete;

    // Watches root again: a folder put in its place is watched from now on.
    // Its watch descriptor, or -1.
    int watch_root();
    int root_watch() const { return rootWd_; }
    // Also watches one supply's folder, for files written and for files
    // that come, go or are replaced; watching it again changes nothing and
    // gives the same watch descriptor. -1 with errno set when it cannot be
    // watched (ENOSPC: the user's max_user_watches are spent).
    int watch_supply(const std::string& dir);

    // One change: the watch it came on (-1 when the queue overflowed and
    // changes were lost), inotify's mask and the file's name in that folder
    // ("" for the folder itself).
    struct Event {
        int wd;
        std::uint32_t mask;
        std::string_view name;
    };
    // Non-blocking; readable while events wait.
    int fd() const { return fd_; }
    // Hands over the events waiting now, without blocking; returns how many
    // told of a change.
    int drain(const std::function<void(const Event&)>& each);

private:
    PowerSupplyTreeWatch(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}
    int fd_;
    int rootWd_ = -1;
    std::string root_;
};

}  // namespace osp::rt
