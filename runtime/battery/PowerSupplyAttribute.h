// SPDX-License-Identifier: MIT
// One attribute file of a power supply, as the last walk of the folder found
// it, kept open: a reading is one pread at offset 0, which makes sysfs ask
// the driver afresh (and reads a plain file as it is now). A file the walk
// did not find costs no system call at all and reads as missing.
#pragma once

#include <cstddef>
#include <string>

namespace osp::rt {

class PowerSupplyAttribute {
public:
    // Gone: found at the walk, not there now (or its supply was unplugged):
    // the walk is out of date.
    enum class Read { Ok, Missing, Bad, Gone };

    PowerSupplyAttribute() = default;
    ~PowerSupplyAttribute();
    PowerSupplyAttribute(PowerSupplyAttribute&& other) noexcept;
    PowerSupplyAttribute& operator=(PowerSupplyAttribute&& other) noexcept;
    // Looks once whether path is there, and keeps it open when it is a
    // regular file of attribute size and keepOpen says so (the reader keeps
    // a bounded number of descriptors); anything else is opened afresh at
    // each reading, which then reports the trouble.
    static PowerSupplyAttribute find(std::string path, bool keepOpen = true);

    bool found() const { return found_; }
    bool kept_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Missing only when the walk did not find the file. A found file that
    // has gone since (or whose supply was unplugged) reads Gone, so that the
    // folder is walked again.
    Read word(std::string& out) const;
    Read number(long& out) const;
    // The whole file as it reads now (a uevent's lines).
    Read text(std::string& out) const;
    // Its bytes as they read now, into buffer (kMost bytes): no allocation,
    // to hold them against the last reading's before parsing anything.
    Read bytes(char* buffer, std::size_t& size) const { return read(buffer, size); }

    // Attribute files hold a line or two; anything this long is not one of them.
    static constexpr std::size_t kMost = 4096;

    // The same readings of any path, looked up now. Missing: no such file,
    // or its supply went away while we read.
    static Read word_at(const std::string& path, std::string& out);
    static Read number_at(const std::string& path, long& out);

private:
    static Read read_at(const char* path, char* buffer, std::size_t& size);
    static Read read_fd(int fd, char* buffer, std::size_t& size);
    Read read(char* buffer, std::size_t& size) const;

    std::string path_;
    bool found_ = false;
    int fd_ = -1;
};

}  // namespace osp::rt
