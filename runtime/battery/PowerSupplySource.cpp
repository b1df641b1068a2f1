#include "battery/PowerSupplySource.h"

#include "battery/PowerSupplyValue.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>

namespace fs = std::filesystem;

namespace osp::rt {

namespace {

constexpr const char* kKernelRoot = "/sys/class/power_supply";

using Read = PowerSupplyAttribute::Read;

bool is_charger_type(const std::string& type)
{
    return type == "Mains" || type == "Wireless" || type.rfind("USB", 0) == 0;
}

// One battery's level in percent from capacity, else energy or charge.
template <class Battery> bool battery_percent(const Battery& b, long& percent)
{
    long capacity = 0;
    switch (b.capacity.number(capacity)) {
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
    const PowerSupplyAttribute* pairs[2][2] = {{&b.energyNow, &b.energyFull}, {&b.chargeNow, &b.chargeFull}};
    for (const auto& pair : pairs) {
        long now = 0, full = 0;
        const Read rNow = pair[0]->number(now);
        const Read rFull = pair[1]->number(full);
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

bool is_kernel_root(const std::string& root)
{
    std::error_code ec;
    return root == kKernelRoot || fs::equivalent(root, kKernelRoot, ec);
}

} // namespace

PowerSupplySource::PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor)
    : root_(std::move(root)), monitor_(std::move(monitor))
{
    // The kernel's own folder sends no inotify events for supplies that come
    // and go; any other folder is files, which do.
    if (!monitor_ && !is_kernel_root(root_))
        watch_ = PowerSupplyTreeWatch::open(root_);
}

PowerSupplySource::~PowerSupplySource()
{
    if (listing_ != nullptr)
        ::closedir(listing_);
}

int PowerSupplySource::fd() const
{
    if (monitor_)
        return monitor_->fd();
    return watch_ ? watch_->fd() : -1;
}

// The runtime re-reads the state after this returns; a supply may have come
// or gone, so the next reading walks the folder first.
void PowerSupplySource::on_readable()
{
    if (monitor_)
        monitor_->drain();
    if (watch_)
        watch_->drain();
    stale_ = true;
}

bool PowerSupplySource::list_entries(DIR* d, std::vector<std::string>& names)
{
    names.clear();
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool PowerSupplySource::list_entries(const std::string& root, std::vector<std::string>& names)
{
    DIR* d = ::opendir(root.c_str());
    if (d == nullptr) {
        names.clear();
        return false;
    }
    list_entries(d, names);
    ::closedir(d);
    return true;
}

void PowerSupplySource::on_poll()
{
    // The watch is drained here too: a loop on the virtual clock never looks
    // at descriptors, and must still see a supply come or go at the poll.
    const bool watchedChange = watch_ && watch_->drain() > 0;
    if (monitor_ || watchedChange || ++pollsSinceWalk_ >= kWalkEveryPolls) {
        stale_ = true;
        return;
    }
    if (watch_)
        return;
    // A supply that came or went shows in the listing, which is much
    // cheaper than the walk (no file of any supply is opened), and cheaper
    // still from the folder kept open.
    if (listing_ == nullptr)
        listing_ = ::opendir(root_.c_str());
    else
        ::rewinddir(listing_);
    std::vector<std::string> names;
    if (listing_ == nullptr || !list_entries(listing_, names) || names != supplies_.entries) {
        stale_ = true;
        if (listing_ != nullptr) {
            // A folder replaced as a whole is seen by opening it again.
            ::closedir(listing_);
            listing_ = nullptr;
        }
    }
}

PowerSupplySource::Scan PowerSupplySource::scan(const std::string& root)
{
    Scan result;
    if (!list_entries(root, result.entries)) {
        result.ok = false;
        return result;
    }
    for (const std::string& name : result.entries) {
        const std::string dir = root + "/" + name;
        std::string type;
        const Read rType = PowerSupplyAttribute::word_at(dir + "/type", type);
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
        const Read rPresent = PowerSupplyAttribute::number_at(dir + "/present", present);
        const Read rScope = PowerSupplyAttribute::word_at(dir + "/scope", scope);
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

void PowerSupplySource::walk()
{
    ++walks_;
    stale_ = false;
    pollsSinceWalk_ = 0;
    const Scan found = scan(root_);
    Supplies next;
    next.ok = found.ok;
    next.entries = found.entries;
    for (const std::string& name : found.batteries) {
        const std::string dir = root_ + "/" + name + "/";
        next.batteries.push_back({PowerSupplyAttribute::find(dir + "capacity"),
                                  PowerSupplyAttribute::find(dir + "energy_now"),
                                  PowerSupplyAttribute::find(dir + "energy_full"),
                                  PowerSupplyAttribute::find(dir + "charge_now"),
                                  PowerSupplyAttribute::find(dir + "charge_full"),
                                  PowerSupplyAttribute::find(dir + "status")});
    }
    for (const std::string& name : found.chargers)
        next.chargersOnline.push_back(PowerSupplyAttribute::find(root_ + "/" + name + "/online"));
    if (watch_) {
        for (const std::string& name : found.batteries)
            watch_->watch_supply(root_ + "/" + name);
        for (const std::string& name : found.chargers)
            watch_->watch_supply(root_ + "/" + name);
    }
    supplies_ = std::move(next);
}

template <class F> bool PowerSupplySource::with_supplies(F read)
{
    const bool walked = stale_;
    if (walked)
        walk();
    if (read(supplies_))
        return true;
    if (walked)
        return false;
    walk();
    return read(supplies_);
}

bool PowerSupplySource::level(int& percent)
{
    return with_supplies([&](const Supplies& s) { return level_of(s, percent); });
}

bool PowerSupplySource::charging(bool& on)
{
    return with_supplies([&](const Supplies& s) { return charging_of(s, on); });
}

bool PowerSupplySource::level_of(const Supplies& s, int& percent)
{
    if (!s.ok || s.batteries.empty())
        return false;

    // Weighted by size when every battery says it, in one unit; else a plain mean.
    std::int64_t weightedSum = 0, weightTotal = 0, plainSum = 0;
    bool weighted[2] = {true, true};  // energy_full, charge_full
    std::int64_t sums[2] = {0, 0}, totals[2] = {0, 0};
    for (const Battery& b : s.batteries) {
        long p = 0;
        if (!battery_percent(b, p))
            return false;
        plainSum += p;
        const PowerSupplyAttribute* fulls[2] = {&b.energyFull, &b.chargeFull};
        for (int k = 0; k < 2; ++k) {
            long full = 0;
            const Read r = fulls[k]->number(full);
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
        weightTotal = static_cast<std::int64_t>(s.batteries.size());
    }
    percent = static_cast<int>((weightedSum * 2 + weightTotal) / (weightTotal * 2));
    return true;
}

bool PowerSupplySource::charging_of(const Supplies& s, bool& on)
{
    if (!s.ok)
        return false;
    bool charging = false;
    for (const PowerSupplyAttribute& online : s.chargersOnline) {
        long value = 0;
        const Read r = online.number(value);
        if (r == Read::Bad)
            return false;
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        charging = charging || (r == Read::Ok && value > 0);
    }
    for (const Battery& b : s.batteries) {
        std::string status;
        const Read r = b.status.word(status);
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
    // The kernel sends uevents for its own folder only; a fake tree is
    // watched and polled.
    if (!is_kernel_root(root))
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
