#include "battery/PowerSupplySource.h"

#include "battery/PowerSupplyValue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace osp::rt {

namespace {

constexpr const char* kKernelRoot = "/sys/class/power_supply";

enum class Read { Ok, Missing, Bad };

// Attribute files hold a line or two; anything longer is not one of them.
Read read_text(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Bad;
    char buffer[4096];
    std::size_t size = 0;
    Read result = Read::Ok;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // A supply unplugged while we read: its attributes report ENODEV.
            result = errno == ENODEV ? Read::Missing : Read::Bad;
            break;
        }
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
        if (size == sizeof buffer) {
            result = Read::Bad;
            break;
        }
    }
    ::close(fd);
    if (result == Read::Ok)
        out.assign(buffer, size);
    return result;
}

Read read_word(const std::string& path, std::string& out)
{
    std::string text;
    const Read r = read_text(path, text);
    if (r == Read::Ok)
        out = std::string(trim_power_supply_text(text));
    return r;
}

Read read_int(const std::string& path, long& out)
{
    std::string text;
    const Read r = read_text(path, text);
    if (r != Read::Ok)
        return r;
    return parse_power_supply_int(text, out) ? Read::Ok : Read::Bad;
}

bool is_charger_type(const std::string& type)
{
    return type == "Mains" || type == "Wireless" || type.rfind("USB", 0) == 0;
}

// One battery's level in percent from capacity, else energy or charge.
bool battery_percent(const std::string& dir, long& percent)
{
    long capacity = 0;
    switch (read_int(dir + "/capacity", capacity)) {
    case Read::Ok:
        if (capacity < 0)
            return false;
        percent = std::min(capacity, 100L);
        return true;
    case Read::Bad:
        return false;
    case Read::Missing:
        break;
    }
    for (const char* kind : {"energy", "charge"}) {
        long now = 0, full = 0;
        const Read rNow = read_int(dir + "/" + kind + "_now", now);
        const Read rFull = read_int(dir + "/" + kind + "_full", full);
        if (rNow == Read::Bad || rFull == Read::Bad)
            return false;
        if (rNow == Read::Missing || rFull == Read::Missing)
            continue;
        if (now < 0 || full <= 0)
            return false;
        const std::int64_t rounded = (std::int64_t{now} * 200 + full) / (std::int64_t{full} * 2);
        percent = static_cast<long>(std::min<std::int64_t>(rounded, 100));
        return true;
    }
    return false;
}

} // namespace

PowerSupplySource::PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor)
    : root_(std::move(root)), monitor_(std::move(monitor))
{
}

// The runtime re-reads the state after this returns, so events only need
// to be taken off the socket.
void PowerSupplySource::on_readable()
{
    if (monitor_)
        monitor_->drain();
}

PowerSupplySource::Scan PowerSupplySource::scan(const std::string& root)
{
    Scan result;
    DIR* d = ::opendir(root.c_str());
    if (d == nullptr) {
        result.ok = false;
        return result;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string dir = root + "/" + name;
        std::string type;
        const Read rType = read_word(dir + "/type", type);
        if (rType == Read::Missing)
            continue;  // not a supply, or gone since the folder was listed
        if (rType == Read::Bad) {
            result.ok = false;
            continue;
        }
        if (is_charger_type(type)) {
            result.chargers.push_back(name);
            continue;
        }
        if (type != "Battery")
            continue;
        long present = 1;
        std::string scope;
        const Read rPresent = read_int(dir + "/present", present);
        const Read rScope = read_word(dir + "/scope", scope);
        if (rPresent == Read::Bad || rScope == Read::Bad) {
            result.ok = false;
            continue;
        }
        // A mouse's or headset's battery says scope Device: never the machine's.
        if ((rPresent == Read::Ok && present == 0) || (rScope == Read::Ok && scope == "Device"))
            continue;
        result.batteries.push_back(name);
    }
    return result;
}

bool PowerSupplySource::level(int& percent)
{
    const Scan found = scan(root_);
    if (!found.ok || found.batteries.empty())
        return false;

    // Weighted by size when every battery says it, in one unit; else a plain mean.
    std::int64_t weightedSum = 0, weightTotal = 0, plainSum = 0;
    bool weighted[2] = {true, true};  // energy_full, charge_full
    std::int64_t sums[2] = {0, 0}, totals[2] = {0, 0};
    for (const std::string& name : found.batteries) {
        const std::string dir = root_ + "/" + name;
        long p = 0;
        if (!battery_percent(dir, p))
            return false;
        plainSum += p;
        const char* files[2] = {"/energy_full", "/charge_full"};
        for (int k = 0; k < 2; ++k) {
            long full = 0;
            const Read r = read_int(dir + files[k], full);
            if (r == Read::Bad)
                return false;
            if (r == Read::Missing || full <= 0) {
                weighted[k] = false;
                continue;
            }
            sums[k] += std::int64_t{p} * full;
            totals[k] += full;
        }
    }
    for (int k = 0; k < 2 && weightTotal == 0; ++k) {
        if (weighted[k]) {
            weightedSum = sums[k];
            weightTotal = totals[k];
        }
    }
    if (weightTotal == 0) {
        weightedSum = plainSum;
        weightTotal = static_cast<std::int64_t>(found.batteries.size());
    }
    percent = static_cast<int>((weightedSum * 2 + weightTotal) / (weightTotal * 2));
    return true;
}

bool PowerSupplySource::charging(bool& on)
{
    const Scan found = scan(root_);
    if (!found.ok)
        return false;
    bool charging = false;
    for (const std::string& name : found.chargers) {
        long online = 0;
        const Read r = read_int(root_ + "/" + name + "/online", online);
        if (r == Read::Bad)
            return false;
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        charging = charging || (r == Read::Ok && online > 0);
    }
    for (const std::string& name : found.batteries) {
        std::string status;
        const Read r = read_word(root_ + "/" + name + "/status", status);
        if (r == Read::Bad)
            return false;
        charging = charging || (r == Read::Ok && status == "Charging");
    }
    on = charging;
    return true;
}

std::string PowerSupplySource::describe() const
{
    const Scan found = scan(root_);
    std::string names;
    for (const std::string& name : found.batteries)
        names += (names.empty() ? "" : ", ") + name;
    return "power_supply:" + root_ + " (" + (names.empty() ? std::string("no battery") : names) + ")";
}

std::string power_supply_root()
{
    const char* root = std::getenv("OSP_POWER_SUPPLY_ROOT");
    return root && *root ? std::string(root) : std::string(kKernelRoot);
}

std::unique_ptr<BatterySource> make_power_supply_source(const std::string& root)
{
    // The kernel sends uevents for its own folder only; a fake tree is polled.
    std::error_code ec;
    if (root != kKernelRoot && !fs::equivalent(root, kKernelRoot, ec))
        return std::make_unique<PowerSupplySource>(root);
    std::string why;
    std::unique_ptr<PowerSupplyMonitor> monitor = PowerSupplyMonitor::open(&why);
    if (!monitor) {
        static bool told = false;
        if (!told)
            std::fprintf(stderr, "osp: no udev (%s); polling the battery every %d s\n", why.c_str(),
                         PowerSupplySource::kPollMs / 1000);
        told = true;
    }
    return std::make_unique<PowerSupplySource>(root, std::move(monitor));
}

bool power_supply_has_battery(const std::string& root)
{
    return !PowerSupplySource::scan(root).batteries.empty();
}

} // namespace osp::rt
