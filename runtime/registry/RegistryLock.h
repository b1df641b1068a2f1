// SPDX-License-Identifier: MIT
// An flock on registry.lock in the registry's folder, held for the lifetime
// of the object. Saves take it exclusive to replace registry.ini; start-up
// takes it, if it is free, to tidy the folder. Reading needs none: a save
// replaces the file in one rename.
#pragma once

#include <chrono>
#include <string>

namespace osp::rt {

class RegistryLock {
public:
    enum class Mode { Shared, Exclusive };

    // Waits at most `wait` for another holder to let go (zero: tries once).
    RegistryLock(const std::string& dir, Mode mode, std::chrono::milliseconds wait);
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // The errno of the failed open or flock when not held; EWOULDBLOCK when
    // another holder kept it for the whole wait.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace osp::rt
