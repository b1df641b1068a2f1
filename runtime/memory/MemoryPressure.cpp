// SPDX-License-Identifier: MIT
#include "memory/MemoryPressure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace osp::rt {

namespace {

// 150 ms of some tasks stalled on memory within a 2 s window: a window of
// whole seconds that unprivileged processes may ask for.
constexpr const char* kTrigger = "some 150000 2000000";

// Owns the descriptor the trigger was written to. The trigger lasts only as long as that
// descriptor is open, so it must not be closed while the loop still waits on it.
class PsiPressure : public MemoryPressure {
public:
    explicit PsiPressure(int fd) : fd_(fd) {}
    ~PsiPressure() override { ::close(fd_); }
    int fd() const override { return fd_; }
    short poll_events() const override { return POLLPRI; }
    // Each wake of a trigger is one event.
    bool take() override { return true; }
    std::string describe() const override { return "/proc/pressure/memory"; }

private:
    int fd_;
};

// memory.events: "low N\nhigh N\nmax N\noom N\n..."; the kernel notifies
// pollers whenever a count changes.
class CgroupPressure : public MemoryPressure {
public:
    // The counts at opening are the baseline, so pressure from before then is not reported as new.
    CgroupPressure(int fd, std::string path) : fd_(fd), path_(std::move(path)) { last_ = read_counts(); }
    ~CgroupPressure() override { ::close(fd_); }
    int fd() const override { return fd_; }
    short poll_events() const override { return POLLPRI; }
    bool take() override {
        const long now = read_counts();
        // With high 3, max 1 and oom 0 the sum is 4. A wake caused by low alone leaves it at 4 and
        // gives false; high rising to 5 makes it 6 and gives true.
        const bool rose = now > last_;
        last_ = now;
        return rose;
    }
    std::string describe() const override { return path_; }

private:
    long read_counts() const {
        char buf[512];
        // Reading at offset 0 gets the current counts at each wake without a seek; one byte of buf
        // is kept for the terminator.
        const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
        // A failed or empty read repeats the last sum, so take() sees no rise. In the constructor
        // that is the initial 0.
        if (n <= 0) return last_;
        buf[n] = '\0';
        std::istringstream in(buf);
        std::string key;
        long value = 0, sum = 0;
        // Keys are compared whole, so an oom_kill line is not added to the sum.
        while (in >> key >> value)
            if (key == "high" || key == "max" || key == "oom") sum += value;
        return sum;
    }
    int fd_;
    std::string path_;
    long last_ = 0;
};

// Finds the cgroup v2 entry: "0::/a/b" becomes "/sys/fs/cgroup/a/b/memory.events". Without such a
// line the result is empty, and the caller tries no second source.
std::string own_cgroup_events() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) return "/sys/fs/cgroup" + line.substr(3) + "/memory.events";
    return {};
}

}  // namespace

std::unique_ptr<MemoryPressure> open_memory_pressure(std::string* why) {
    std::string psiWhy;
    int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        // The length includes the terminating NUL. On success the new object takes over fd.
        if (::write(fd, kTrigger, std::strlen(kTrigger) + 1) >= 0) return std::make_unique<PsiPressure>(fd);
        // The message is built before the close, which could change errno.
        psiWhy = std::string("/proc/pressure/memory refused a trigger: ") + std::strerror(errno);
        ::close(fd);
    } else {
        psiWhy = std::string("/proc/pressure/memory: ") + std::strerror(errno);
    }
    const std::string events = own_cgroup_events();
    if (!events.empty()) {
        fd = ::open(events.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return std::make_unique<CgroupPressure>(fd, events);
    }
    // Filled in only when both sources fail; a fallback that works leaves why untouched.
    if (why) *why = psiWhy + (events.empty() ? "" : "; " + events + ": " + std::strerror(errno));
    return nullptr;
}

}  // namespace osp::rt
