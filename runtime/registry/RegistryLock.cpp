#include "registry/RegistryLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace osp::rt {

RegistryLock::RegistryLock(const std::string& dir, Mode mode)
{
    const std::string path = dir + "/registry.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // flock needs no write access
    if (fd < 0) {
        error_ = errno;
        return;
    }
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(fd, op) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            ::close(fd);
            return;
        }
    }
    fd_ = fd;
}

RegistryLock::~RegistryLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // closing drops the lock
}

} // namespace osp::rt
