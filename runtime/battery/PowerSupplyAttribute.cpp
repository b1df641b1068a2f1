// SPDX-License-Identifier: MIT
#include "battery/PowerSupplyAttribute.h"

#include "battery/PowerSupplyValue.h"
#include "base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <utility>
#include <unistd.h>

namespace osp::rt {

PowerSupplyAttribute PowerSupplyAttribute::find(std::string path, bool keepOpen) {
    PowerSupplyAttribute a;
    struct stat st;
    a.fd_ = open_regular_file(path.c_str(), kMost, st);
    // Anything but "not there" counts as found, so that reading it reports
    // the real trouble.
    a.found_ = a.fd_ >= 0 || (errno != ENOENT && errno != ENOTDIR);
    if (a.fd_ >= 0 && !keepOpen) {
        ::close(a.fd_);
        a.fd_ = -1;
    }
    a.path_ = std::move(path);
    return a;
}

PowerSupplyAttribute::~PowerSupplyAttribute() {
    if (fd_ >= 0) ::close(fd_);
}

PowerSupplyAttribute::PowerSupplyAttribute(PowerSupplyAttribute&& other) noexcept
    : path_(std::move(other.path_)), found_(other.found_), fd_(std::exchange(other.fd_, -1)) {}

PowerSupplyAttribute& PowerSupplyAttribute::operator=(PowerSupplyAttribute&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        found_ = other.found_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// One read is the whole file: sysfs hands an attribute over in a single
// read of a page, and a plain file of under a page reads whole as well.
// sysfs attributes are regular files that say they hold a page; anything
// else in their place (a FIFO, a device, a folder, a big file) is no
// reading, and is never waited on.
PowerSupplyAttribute::Read PowerSupplyAttribute::read_at(const char* path, char* buffer, std::size_t& size) {
    struct stat st;
    const int fd = open_regular_file(path, kMost, st);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Bad;
    const Read r = read_fd(fd, buffer, size);
    ::close(fd);
    return r;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::read_fd(int fd, char* buffer, std::size_t& size) {
    ssize_t n;
    do n = ::pread(fd, buffer, kMost, 0);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n < 0)
        // A supply unplugged while we read: its attributes report ENODEV.
        return error == ENODEV ? Read::Missing : Read::Bad;
    if (static_cast<std::size_t>(n) == kMost) return Read::Bad;
    size = static_cast<std::size_t>(n);
    return Read::Ok;
}

namespace {

using Read = PowerSupplyAttribute::Read;

Read as_word(Read r, const char* buffer, std::size_t size, std::string& out) {
    if (r == Read::Ok) out = trim_power_supply_text(std::string_view(buffer, size));
    return r;
}

Read as_number(Read r, const char* buffer, std::size_t size, long& out) {
    if (r != Read::Ok) return r;
    return parse_power_supply_int(std::string_view(buffer, size), out) ? Read::Ok : Read::Bad;
}

}  // namespace

PowerSupplyAttribute::Read PowerSupplyAttribute::word_at(const std::string& path, std::string& out) {
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read_at(path.c_str(), buffer, size);
    return as_word(r, buffer, size, out);
}

PowerSupplyAttribute::Read PowerSupplyAttribute::number_at(const std::string& path, long& out) {
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read_at(path.c_str(), buffer, size);
    return as_number(r, buffer, size, out);
}

// Missing only when the walk did not find the file; once found, a file that
// is gone reads Gone.
PowerSupplyAttribute::Read PowerSupplyAttribute::read(char* buffer, std::size_t& size) const {
    if (!found_) return Read::Missing;
    const Read r = fd_ >= 0 ? read_fd(fd_, buffer, size) : read_at(path_.c_str(), buffer, size);
    return r == Read::Missing ? Read::Gone : r;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::word(std::string& out) const {
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read(buffer, size);
    return as_word(r, buffer, size, out);
}

PowerSupplyAttribute::Read PowerSupplyAttribute::text(std::string& out) const {
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read(buffer, size);
    if (r == Read::Ok) out.assign(buffer, size);
    return r;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::number(long& out) const {
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read(buffer, size);
    return as_number(r, buffer, size, out);
}

}  // namespace osp::rt
