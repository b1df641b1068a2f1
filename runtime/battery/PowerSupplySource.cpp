// SPDX-License-Identifier: MIT
#include "battery/PowerSupplySource.h"

#include "battery/PowerSupplyValue.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace osp::rt {

namespace {

constexpr const char* kKernelRoot = "/sys/class/power_supply";

using Read = PowerSupplyAttribute::Read;
using power::BatteryReading;
using power::power_state_of;
using power::PowerReading;
using power::PowerState;
using power::total_percent;

bool is_charger_type(const std::string& type) {
    return type == "Mains" || type == "Wireless" || type.rfind("USB", 0) == 0;
}

// Said once per file on standard error: a value or a supply left out.
void complain(std::set<std::string>* said, const std::string& path, const char* what) {
    if (said == nullptr || !said->insert(path).second) return;
    std::fprintf(stderr, "osp: %s: %s\n", printable_power_supply_text(path).c_str(), what);
}

// A battery's uevent as the kernel wrote it for this read: each value
// file's text under POWER_SUPPLY_ and its name in capitals. A value the
// uevent lacks or that does not parse, and every value when the uevent
// could not be read, comes from its own file, so that what is said about a
// bad value names that file.
class Uevent {
public:
    Uevent() = default;
    explicit Uevent(const PowerSupplyAttribute& file) {
        std::string text;
        if (!file.found() || file.text(text) != Read::Ok) return;
        ok_ = true;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            if (const std::size_t eq = line.find('='); eq != std::string::npos && line.rfind("POWER_SUPPLY_", 0) == 0)
                values_.emplace_back(line.substr(13, eq - 13), line.substr(eq + 1));
            at = end + 1;
        }
    }
    Read number(const PowerSupplyAttribute& file, long& out) const {
        const std::string* v = find(file);
        if (v && parse_power_supply_int(*v, out)) return Read::Ok;
        return file.number(out);
    }
    Read word(const PowerSupplyAttribute& file, std::string& out) const {
        if (const std::string* v = find(file)) {
            out = trim_power_supply_text(*v);
            return Read::Ok;
        }
        return file.word(out);
    }

private:
    // The value of file: only a file the walk found, as the file would say.
    const std::string* find(const PowerSupplyAttribute& file) const {
        if (!ok_ || !file.found()) return nullptr;
        std::string key = file.path().substr(file.path().find_last_of('/') + 1);
        for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (const auto& [name, v] : values_)
            if (name == key) return &v;
        return nullptr;
    }
    bool ok_ = false;
    std::vector<std::pair<std::string, std::string>> values_;
};

// A value of a file found at the walk: none when missing; none and said
// when it cannot be read or is not a number; none and suspect set when it
// is gone since the walk (its supply may have gone).
std::optional<long> value(const PowerSupplyAttribute& file, std::set<std::string>* said, bool& suspect,
                          bool* unread = nullptr, const Uevent& uevent = {}) {
    long v = 0;
    const Read r = uevent.number(file, v);
    if (unread && (r == Read::Bad || r == Read::Gone)) *unread = true;
    switch (r) {
    case Read::Ok: return v;
    case Read::Missing: return std::nullopt;
    case Read::Gone: suspect = true; return std::nullopt;
    case Read::Bad: break;
    }
    complain(said, file.path(), "cannot be read or holds no number; left out");
    return std::nullopt;
}

std::string word(const PowerSupplyAttribute& file, std::set<std::string>* said, bool& suspect, bool* unread = nullptr,
                 const Uevent& uevent = {}) {
    std::string w;
    const Read r = uevent.word(file, w);
    if (unread && (r == Read::Bad || r == Read::Gone)) *unread = true;
    if (r == Read::Gone) suspect = true;
    if (r == Read::Bad) complain(said, file.path(), "cannot be read; left out");
    return r == Read::Ok ? w : std::string();
}

// A value that makes no sense as what it names is left out, and said.
std::optional<long> sensible(std::optional<long> v, bool ok, std::set<std::string>* said, const std::string& path) {
    if (v && !ok) {
        complain(said, path, "holds a value out of range; left out");
        return std::nullopt;
    }
    return v;
}

// Beyond this a rate is a driver's glitch (an unscaled value, an EC
// handshake): no laptop draws 300 W from its battery. As upower has it.
constexpr double kMostWatts = 300;

bool is_kernel_root(const std::string& root) {
    std::error_code ec;
    return root == kKernelRoot || fs::equivalent(root, kKernelRoot, ec);
}

}  // namespace

PowerSupplySource::PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor)
    : root_(std::move(root)), fromUevents_(is_kernel_root(root_)), monitor_(std::move(monitor)) {
    // The kernel's own folder sends no inotify events for supplies that come
    // and go; any other folder is files, which do.
    if (!monitor_ && !is_kernel_root(root_)) watch_ = PowerSupplyTreeWatch::open(root_);
}

PowerSupplySource::~PowerSupplySource() {
    if (listing_ != nullptr) ::closedir(listing_);
}

int PowerSupplySource::fd() const {
    if (monitor_) return monitor_->fd();
    return watch_ ? watch_->fd() : -1;
}

// The runtime re-reads the state after this returns; a supply may have come
// or gone, so the next reading walks the folder first.
void PowerSupplySource::on_readable() {
    if (monitor_) monitor_->drain();
    if (watch_) watch_->drain();
    stale_ = true;
}

bool PowerSupplySource::list_entries(DIR* d, std::vector<std::string>& names) {
    names.clear();
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool PowerSupplySource::list_entries(const std::string& root, std::vector<std::string>& names) {
    DIR* d = ::opendir(root.c_str());
    if (d == nullptr) {
        names.clear();
        return false;
    }
    list_entries(d, names);
    ::closedir(d);
    return true;
}

void PowerSupplySource::on_poll() {
    // The watch is drained here too: a loop on the virtual clock never looks
    // at descriptors, and must still see a supply come or go at the poll.
    const bool watchedChange = watch_ && watch_->drain() > 0;
    if (monitor_ || watchedChange || ++pollsSinceWalk_ >= kWalkEveryPolls) {
        stale_ = true;
        return;
    }
    if (watch_) return;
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

PowerSupplySource::Scan PowerSupplySource::scan(const std::string& root, std::set<std::string>* said) {
    Scan result;
    if (!list_entries(root, result.entries)) {
        result.ok = false;
        return result;
    }
    for (const std::string& name : result.entries) {
        const std::string dir = root + "/" + name;
        std::string type;
        const Read rType = PowerSupplyAttribute::word_at(dir + "/type", type);
        if (rType == Read::Missing) continue;  // not a supply, or gone since the folder was listed
        // A supply whose own files fail (a symlink loop, a device in its
        // place) is left out; the others still read.
        if (rType == Read::Bad) {
            complain(said, dir + "/type", "cannot be read; supply left out");
            continue;
        }
        if (is_charger_type(type)) {
            result.chargers.push_back(name);
            continue;
        }
        if (type != "Battery") continue;
        long present = 1;
        std::string scope;
        const Read rPresent = PowerSupplyAttribute::number_at(dir + "/present", present);
        const Read rScope = PowerSupplyAttribute::word_at(dir + "/scope", scope);
        if (rPresent == Read::Bad || rScope == Read::Bad) {
            complain(said, dir + (rPresent == Read::Bad ? "/present" : "/scope"), "cannot be read; supply left out");
            continue;
        }
        if (rPresent == Read::Ok && present == 0) continue;
        // A mouse's or headset's battery says scope Device: never the machine's.
        (rScope == Read::Ok && scope == "Device" ? result.devices : result.batteries).push_back(name);
    }
    return result;
}

PowerSupplySource::Supplies PowerSupplySource::walk_files(const std::string& root, std::set<std::string>* said,
                                                          PowerSupplyTreeWatch* watch, bool fromUevents) {
    const Scan found = scan(root, said);
    Supplies next;
    next.ok = found.ok;
    next.entries = found.entries;
    int open = 0;
    // The files read at every reading, kept open while the bound allows.
    auto keep = [&](const std::string& path) {
        PowerSupplyAttribute a = PowerSupplyAttribute::find(path, open < kMostOpen);
        open += a.kept_open();
        return a;
    };
    // A battery read through its uevent keeps that open, and finds its
    // value files only for what the uevent may lack.
    auto value_file = [&](const std::string& path) {
        return fromUevents ? PowerSupplyAttribute::find(path, false) : keep(path);
    };
    bool suspect = false;
    auto once = [&](const std::string& path) { return value(PowerSupplyAttribute::find(path, false), said, suspect); };
    auto add = [&](const std::string& name, bool device) {
        const std::string dir = root + "/" + name + "/";
        Battery b;
        b.atWalk.name = name;
        b.atWalk.model = word(PowerSupplyAttribute::find(dir + "model_name", false), said, suspect);
        if (fromUevents) b.uevent = keep(dir + "uevent");
        b.status = value_file(dir + "status");
        b.capacity = value_file(dir + "capacity");
        b.capacityLevel = value_file(dir + "capacity_level");
        if (!device) {
            // Units as the full values say them, as the kernel's ABI means
            // them: a stray energy_now beside charge_full is not the unit.
            auto has = [&](const char* file) { return PowerSupplyAttribute::find(dir + file, false).found(); };
            bool energy = has("energy_full")          ? true
                          : has("charge_full")        ? false
                          : has("energy_full_design") ? true
                          : has("charge_full_design") ? false
                                                      : !has("charge_now") || has("energy_now");
            b.atWalk.energy = energy;
            const std::string unit = energy ? "energy" : "charge";
            b.now = value_file(dir + unit + "_now");
            b.full = value_file(dir + unit + "_full");
            b.rate = value_file(dir + (energy ? "power_now" : "current_now"));
            // The voltage only turns charge into energy: an energy battery
            // saves its read at every tick.
            if (!energy) {
                b.voltage = value_file(dir + "voltage_now");
                b.atWalk.voltage = once(dir + "voltage_min_design");
            }
            b.atWalk.design = once(dir + unit + "_full_design");
            b.atWalk.cycleCount = once(dir + "cycle_count");
        }
        (device ? next.devices : next.batteries).push_back(std::move(b));
    };
    for (const std::string& name : found.batteries) add(name, false);
    for (const std::string& name : found.devices) add(name, true);
    for (const std::string& name : found.chargers) next.chargersOnline.push_back(keep(root + "/" + name + "/online"));
    if (watch) {
        for (const std::string& name : found.batteries) watch->watch_supply(root + "/" + name);
        for (const std::string& name : found.chargers) watch->watch_supply(root + "/" + name);
    }
    return next;
}

PowerReading PowerSupplySource::read_files(const Supplies& s, std::set<std::string>* said, bool& suspect) {
    PowerReading r;
    r.ok = s.ok;
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    r.timeMs = std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    if (!s.ok) return r;
    // A file that tells of the charger and cannot be read: the charger is
    // then not known to be out.
    bool unread = false;
    for (const PowerSupplyAttribute& online : s.chargersOnline) {
        const std::optional<long> v = value(online, said, suspect, &unread);
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        r.chargerOnline = r.chargerOnline || (v && *v > 0);
    }
    auto read_one = [&](const Battery& f, bool device) {
        BatteryReading b = f.atWalk;
        const Uevent ev = f.uevent.found() ? Uevent(f.uevent) : Uevent();
        b.state = power_state_of(word(f.status, said, suspect, device ? nullptr : &unread, ev));
        b.capacity = sensible(value(f.capacity, said, suspect, nullptr, ev), true, said, f.capacity.path());
        if (b.capacity && *b.capacity < 0) b.capacity = sensible(b.capacity, false, said, f.capacity.path());
        b.capacityLevel = word(f.capacityLevel, said, suspect, nullptr, ev);
        if (device) return b;
        std::optional<long> now = value(f.now, said, suspect, nullptr, ev);
        b.now = sensible(now, !now || *now >= 0, said, f.now.path());
        std::optional<long> full = value(f.full, said, suspect, nullptr, ev);
        b.full = sensible(full, !full || *full >= 0, said, f.full.path());
        if (b.full && *b.full == 0) b.full.reset();  // firmware that does not know says 0
        if (b.design && *b.design <= 0) b.design.reset();
        const std::optional<long> volts = value(f.voltage, said, suspect, nullptr, ev);
        if (volts && *volts > 0)
            b.voltage = volts;  // else voltage_min_design, as the walk read it
        else if (b.voltage && *b.voltage <= 0)
            b.voltage.reset();
        if (std::optional<long> rate = value(f.rate, said, suspect, nullptr, ev)) {
            // Some drivers sign the rate by its direction; the status says that.
            const long magnitude = *rate < 0 ? -*rate : *rate;
            const double watts =
                b.energy ? magnitude / 1e6 : (b.voltage ? magnitude / 1e6 * (*b.voltage / 1e6) : magnitude / 1e6 * 12);
            b.rate = sensible(magnitude, watts <= kMostWatts, said, f.rate.path());
        }
        return b;
    };
    for (const Battery& f : s.batteries) r.batteries.push_back(read_one(f, false));
    for (const Battery& f : s.devices) r.devices.push_back(read_one(f, true));
    r.chargerKnown = !unread;
    return r;
}

void PowerSupplySource::walk() {
    ++walks_;
    stale_ = false;
    pollsSinceWalk_ = 0;
    supplies_ = walk_files(root_, &said_, watch_.get(), fromUevents_);
}

BatterySnapshot PowerSupplySource::read() {
    const bool walked = stale_;
    if (walked) walk();
    bool suspect = false;
    PowerReading r = read_files(supplies_, &said_, suspect);
    // A file found at the walk that is gone, or no level at all, may be a
    // supply that went or came: the folder again, once.
    if (!walked && (suspect || !total_percent(r.batteries))) {
        walk();
        suspect = false;
        r = read_files(supplies_, &said_, suspect);
    }
    BatterySnapshot snap;
    const std::optional<int> total = total_percent(r.batteries);
    snap.levelOk = r.ok && total.has_value();
    snap.level = total.value_or(0);
    snap.charging = r.chargerOnline || std::any_of(r.batteries.begin(), r.batteries.end(), [](const BatteryReading& b) {
                        return b.state == PowerState::Charging;
                    });
    // Not charging is an answer only when every file that could say
    // otherwise was read: a failed read is no unplug.
    snap.chargingOk = r.ok && (snap.charging || r.chargerKnown);
    snap.reading = std::make_shared<const PowerReading>(std::move(r));
    return snap;
}

bool PowerSupplySource::level(int& percent) {
    const BatterySnapshot s = read();
    if (s.levelOk) percent = s.level;
    return s.levelOk;
}

bool PowerSupplySource::charging(bool& on) {
    const BatterySnapshot s = read();
    if (s.chargingOk) on = s.charging;
    return s.chargingOk;
}

int PowerSupplySource::kept_open() const {
    int n = 0;
    for (const auto* list : {&supplies_.batteries, &supplies_.devices})
        for (const Battery& b : *list)
            for (const PowerSupplyAttribute* a :
                 {&b.status, &b.capacity, &b.capacityLevel, &b.now, &b.full, &b.rate, &b.voltage, &b.uevent})
                n += a->kept_open();
    for (const PowerSupplyAttribute& a : supplies_.chargersOnline) n += a.kept_open();
    return n;
}

PowerReading PowerSupplySource::read_once(const std::string& root) { return read_once(root, is_kernel_root(root)); }

PowerReading PowerSupplySource::read_once(const std::string& root, bool fromUevents) {
    std::set<std::string> said;
    bool suspect = false;
    return read_files(walk_files(root, &said, nullptr, fromUevents), &said, suspect);
}

std::string PowerSupplySource::describe() const {
    const Scan found = scan(root_);
    std::string names;
    for (const std::string& name : found.batteries) names += (names.empty() ? "" : ", ") + name;
    return "power_supply:" + root_ + " (" + (names.empty() ? std::string("no battery") : names) + ")";
}

std::string power_supply_root() {
    const char* root = std::getenv("OSP_POWER_SUPPLY_ROOT");
    return root && *root ? std::string(root) : std::string(kKernelRoot);
}

std::unique_ptr<BatterySource> make_power_supply_source(const std::string& root) {
    // The kernel sends uevents for its own folder only; a fake tree is
    // watched and polled.
    if (!is_kernel_root(root)) return std::make_unique<PowerSupplySource>(root);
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

bool power_supply_has_battery(const std::string& root) { return !PowerSupplySource::scan(root).batteries.empty(); }

}  // namespace osp::rt
