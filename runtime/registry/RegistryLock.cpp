// SPDX-License-Identifier: MIT
#include "registry/RegistryLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace osp::rt {

RegistryLock::RegistryLock(const std::string& dir, Mode mode, std::chrono::milliseconds wait) {
    const std::string path = dir + "/registry.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // flock needs no write access
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // flock cannot time out by itself: try without blocking, a little apart,
    // until the wait is over.
    const int op = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(5);
    while (::flock(fd, op) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        const auto now = std::chrono::steady_clock::now();
        if (err != EWOULDBLOCK || now >= deadline) {
            error_ = err;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
    fd_ = fd;
}

RegistryLock::~RegistryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace osp::rt
