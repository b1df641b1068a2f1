// An flock on registry.lock in the registry's folder, held for the lifetime
// of the object. Every instance that touches registry.ini takes it: shared to
// read, exclusive to replace the file or tidy the folder.
#pragma once

#include <string>

namespace osp::rt {

class RegistryLock {
public:
    enum class Mode { Shared, Exclusive };

    RegistryLock(const std::string& dir, Mode mode);
    ~RegistryLock();
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // The errno of the failed open or flock when not held.
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace osp::rt
