#include "battery/PowerSupplyAttribute.h"

#include "battery/PowerSupplyValue.h"
#include "base/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace osp::rt {

PowerSupplyAttribute PowerSupplyAttribute::find(std::string path)
{
    PowerSupplyAttribute a;
    // Anything but "not there" counts as found, so that reading it reports
    // the real trouble.
    a.found_ = ::access(path.c_str(), F_OK) == 0 || (errno != ENOENT && errno != ENOTDIR);
    a.path_ = std::move(path);
    return a;
}

// One read is the whole file: sysfs hands an attribute over in a single
// read of a page, and a plain file of under a page reads whole as well.
// sysfs attributes are regular files that say they hold a page; anything
// else in their place (a FIFO, a device, a folder, a big file) is no
// reading, and is never waited on.
PowerSupplyAttribute::Read PowerSupplyAttribute::read_at(const char* path, char* buffer, std::size_t& size)
{
    struct stat st;
    const int fd = open_regular_file(path, kMost, st);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Bad;
    ssize_t n;
    do
        n = ::read(fd, buffer, kMost);
    while (n < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (n < 0)
        // A supply unplugged while we read: its attributes report ENODEV.
        return error == ENODEV ? Read::Missing : Read::Bad;
    if (static_cast<std::size_t>(n) == kMost)
        return Read::Bad;
    size = static_cast<std::size_t>(n);
    return Read::Ok;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::word_at(const std::string& path, std::string& out)
{
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read_at(path.c_str(), buffer, size);
    if (r == Read::Ok)
        out = trim_power_supply_text(std::string_view(buffer, size));
    return r;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::number_at(const std::string& path, long& out)
{
    char buffer[kMost];
    std::size_t size = 0;
    const Read r = read_at(path.c_str(), buffer, size);
    if (r != Read::Ok)
        return r;
    return parse_power_supply_int(std::string_view(buffer, size), out) ? Read::Ok : Read::Bad;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::word(std::string& out) const
{
    return found_ ? known(word_at(path_, out)) : Read::Missing;
}

PowerSupplyAttribute::Read PowerSupplyAttribute::number(long& out) const
{
    return found_ ? known(number_at(path_, out)) : Read::Missing;
}

} // namespace osp::rt
