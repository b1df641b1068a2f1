// SPDX-License-Identifier: MIT
#include "base/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace osp::rt {

int open_regular_file(const char* path, std::size_t maxBytes, struct stat& st, std::string* why) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (why != nullptr) *why = std::strerror(errno);
        return -1;
    }
    int err = 0;
    // Checks the descriptor rather than the path, so the type and size belong to the very file
    // that was opened, even if the name is pointed elsewhere meanwhile.
    if (::fstat(fd, &st) != 0) {
        err = errno;
        if (why != nullptr) *why = std::strerror(err);
    } else if (!S_ISREG(st.st_mode)) {
        err = EINVAL;
        if (why != nullptr) *why = S_ISDIR(st.st_mode) ? "a folder, not a regular file" : "not a regular file";
    } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
        err = EFBIG;
        if (why != nullptr) *why = "larger than " + std::to_string(maxBytes) + " bytes";
    }
    if (err == 0) return fd;  // O_NONBLOCK changes nothing for a regular file's reads
    ::close(fd);
    // close may change errno, so the saved error is put back last; read_regular_file returns errno
    // straight after a failure here.
    errno = err;
    return -1;
}

// Appends to out without clearing it, and the bound is tested on out.size(), so text already in
// out counts towards maxBytes.
int read_regular_file(const char* path, std::size_t maxBytes, std::string& out, std::string* why) {
    struct stat st;
    const int fd = open_regular_file(path, maxBytes, st, why);
    if (fd < 0) return errno;
    int err = 0;
    char buffer[65536];
    // A file that grows while read stops at the bound as well.
    while (out.size() <= maxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            if (why != nullptr) *why = std::strerror(err);
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    // The loop can pass the bound by up to one buffer: with maxBytes 100, a file grown to 150
    // bytes is read whole and then refused here with EFBIG.
    if (err == 0 && out.size() > maxBytes) {
        err = EFBIG;
        if (why != nullptr) *why = "larger than " + std::to_string(maxBytes) + " bytes";
    }
    ::close(fd);
    return err;
}

std::vector<unsigned char> read_open_file(int fd, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file and a read error both end the loop, so the caller can tell either only by
        // the shorter result.
        if (n <= 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace osp::rt
