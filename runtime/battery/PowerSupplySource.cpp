// SPDX-License-Identifier: MIT
#include "battery/PowerSupplySource.h"

#include "battery/PowerSupplyValue.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <optional>
#include <string_view>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <tuple>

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
    explicit Uevent(std::string_view text) : ok_(true) {
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(at, end - at);
            if (const std::size_t eq = line.find('=');
                eq != std::string_view::npos && line.rfind("POWER_SUPPLY_", 0) == 0)
                values_.emplace_back(line.substr(13, eq - 13), line.substr(eq + 1));
            at = end + 1;
        }
    }
    Read number(const PowerSupplyAttribute& file, long& out) const {
        const std::string* v = find(file);
        if (v && parse_power_supply_int(*v, out)) return Read::Ok;
        fellBack_ = fellBack_ || file.found();
        return file.number(out);
    }
    Read word(const PowerSupplyAttribute& file, std::string& out) const {
        if (const std::string* v = find(file)) {
            out = trim_power_supply_text(*v);
            return Read::Ok;
        }
        fellBack_ = fellBack_ || file.found();
        return file.word(out);
    }
    // Every value read so far came from the uevent itself.
    bool alone() const { return ok_ && !fellBack_; }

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
    mutable bool fellBack_ = false;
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

std::int64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

// True when file is name in its supply's folder.
bool named(const PowerSupplyAttribute& file, std::string_view name) {
    const std::string& p = file.path();
    return !name.empty() && p.size() > name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0 &&
           p[p.size() - name.size() - 1] == '/';
}

// Whether inotify hears every change to files in the folder: not on a
// network file system (another machine writes unseen), FUSE (the daemon
// decides), nor sysfs or procfs (values change with no write at all).
bool changes_are_told(const std::string& root) {
    struct statfs fs {};
    if (::statfs(root.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x6B414653UL:  // kAFS
    case 0x00C36400UL:  // Ceph
    case 0x73757245UL:  // Coda
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
    case 0x62656572UL:  // sysfs
    case 0x9FA0UL:      // procfs
        return false;
    default: return true;
    }
}

bool is_kernel_root(const std::string& root) {
    std::error_code ec;
    return root == kKernelRoot || fs::equivalent(root, kKernelRoot, ec);
}

}  // namespace

PowerSupplySource::PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor)
    : PowerSupplySource(root, std::move(monitor), is_kernel_root(root)) {}

PowerSupplySource::PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor, bool fromUevents)
    : root_(std::move(root)), fromUevents_(fromUevents), monitor_(std::move(monitor)) {
    // The kernel's own folder sends no inotify events for supplies that come
    // and go, nor for values; any other folder is files, which do.
    if (!monitor_ && !fromUevents_ && !is_kernel_root(root_)) {
        watch_ = PowerSupplyTreeWatch::open(root_);
        watchTrusted_ = watch_ && changes_are_told(root_);
        if (!watch_ && (errno == ENOSPC || errno == EMFILE))
            std::fprintf(stderr, "osp: %s: inotify cannot watch it (%s); every value is read at every poll\n",
                         printable_power_supply_text(root_).c_str(), std::strerror(errno));
    }
}

PowerSupplySource::~PowerSupplySource() {
    if (listing_ != nullptr) ::closedir(listing_);
}

int PowerSupplySource::fd() const {
    if (monitor_) return monitor_->fd();
    return watch_ ? watch_->fd() : -1;
}

// The runtime re-reads the state after this returns. A uevent may tell of a
// supply that came or went, so the next reading walks the folder first; so
// does a watch that told of such a change, or that woke with nothing to say.
void PowerSupplySource::on_readable() {
    if (monitor_) {
        monitor_->drain();
        stale_ = true;
    }
    if (watch_ && (take_events() == 0 || walkDue_)) stale_ = true;
}

void PowerSupplySource::told(int slot, const PowerSupplyTreeWatch::Event& e) {
    const int batteries = int(supplies_.batteries.size()), devices = int(supplies_.devices.size());
    PowerSupplyAttribute* file = nullptr;
    if (slot >= batteries + devices) {
        file = &supplies_.chargersOnline[std::size_t(slot - batteries - devices)];
    } else {
        Battery& b = slot < batteries ? supplies_.batteries[std::size_t(slot)]
                                      : supplies_.devices[std::size_t(slot - batteries)];
        for (PowerSupplyAttribute* a :
             {&b.status, &b.capacity, &b.capacityLevel, &b.now, &b.full, &b.rate, &b.voltage, &b.uevent})
            if (named(*a, e.name)) file = a;
    }
    // A file that is not read at each reading (the design values, the type,
    // whether present) is read again at the walk: the next one, or at once
    // when no periodic walk backs the watch.
    if (file == nullptr || !named(*file, e.name)) {
        if (tells_all()) walkDue_ = true;
        return;
    }
    // Renamed into place (or made anew): the file kept open is the old one.
    if (e.mask & (IN_CREATE | IN_MOVED_TO)) *file = PowerSupplyAttribute::find(file->path(), file->kept_open());
    // A file gone reads as a reading of it would have read it: kept open, as
    // it was until the walk; else gone, which walks now.
    queue(slot);
}

void PowerSupplySource::queue(int slot) {
    const int batteries = int(supplies_.batteries.size()), devices = int(supplies_.devices.size());
    if (slot >= batteries + devices) {
        chargersQueued_ = true;
        return;
    }
    Battery& b = slot < batteries ? supplies_.batteries[slot] : supplies_.devices[slot - batteries];
    if (!b.queued) queued_.push_back(slot);
    b.queued = true;
}

int PowerSupplySource::take_events() {
    return watch_->drain([this](const PowerSupplyTreeWatch::Event& e) {
        // Events lost, or the file system gone: nothing said can be trusted.
        if (e.wd < 0 || (e.mask & IN_UNMOUNT)) {
            stale_ = true;
            return;
        }
        const bool entry =
            e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
        // As before value files were watched: a supply or file that came or
        // went is walked at the next poll or wake, not at this reading.
        if (entry) walkDue_ = true;
        if (e.wd == watch_->root_watch() || (e.mask & IN_ISDIR)) return;
        // Each supply in that folder (two names may be one folder); none: a
        // supply that does not count.
        for (auto at = std::lower_bound(supplies_.slots.begin(), supplies_.slots.end(), std::pair<int, int>{e.wd, -1});
             at != supplies_.slots.end() && at->first == e.wd; ++at)
            told(at->second, e);
    });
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
    // The watch is drained here too unless the loop waits on it: a loop on
    // the virtual clock never looks at descriptors, and must still see a
    // supply come or go at the poll.
    if (watch_ && !fdWatched_) take_events();
    // A watch that tells of every write leaves a walk nothing to find that
    // it did not tell of (a supply or file that came or went, a write to a
    // file no reading reads): only what it told of is walked for. Else a
    // minute of polls walks, for what a reading does not see.
    if (monitor_ || walkDue_ || (!tells_all() && ++pollsSinceWalk_ >= kWalkEveryPolls)) {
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
    // Each supply is watched before it is read, so that no write between
    // the two goes unseen.
    std::vector<std::pair<std::string, int>> watched;
    bool full = false;
    if (watch) {
        watch->watch_root();
        std::vector<std::string> names;
        list_entries(root, names);
        for (std::string& name : names) {
            const int wd = watch->watch_supply(root + "/" + name);
            full = full || (wd < 0 && errno == ENOSPC);
            watched.emplace_back(std::move(name), wd);
        }
    }
    const Scan found = scan(root, said);
    Supplies next;
    next.watchesFull = full;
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
        // Each slot's watch, by the supply's name in the sorted listing.
        int slot = 0;
        for (const auto* names : {&found.batteries, &found.devices, &found.chargers})
            for (const std::string& name : *names) {
                const auto at = std::lower_bound(watched.begin(), watched.end(), std::pair<std::string, int>{name, -2});
                if (at != watched.end() && at->first == name && at->second >= 0)
                    next.slots.emplace_back(at->second, slot);
                else
                    next.unwatched.push_back(slot);
                ++slot;
            }
        std::sort(next.slots.begin(), next.slots.end());
        for (const auto& [wd, watchedSlot] : next.slots)
            if (watchedSlot < int(next.batteries.size() + next.devices.size()))
                (watchedSlot < int(next.batteries.size())
                     ? next.batteries[std::size_t(watchedSlot)]
                     : next.devices[std::size_t(watchedSlot) - next.batteries.size()])
                    .watched = true;
    }
    return next;
}

bool PowerSupplySource::read_chargers(const Supplies& s, std::set<std::string>* said, bool& suspect, bool& unread) {
    // A file that tells of the charger and cannot be read: the charger is
    // then not known to be out.
    bool online = false;
    unread = false;
    for (const PowerSupplyAttribute& file : s.chargersOnline) {
        const std::optional<long> v = value(file, said, suspect, &unread);
        // 1 is a fixed supply, 2 a programmable one (USB PD): both feed us.
        online = online || (v && *v > 0);
    }
    return online;
}

bool PowerSupplySource::read_battery(Battery& f, bool device, std::set<std::string>* said, bool& suspect,
                                     bool skipUnchanged, BatteryReading& out) {
    Uevent ev;
    if (f.uevent.found()) {
        // The kernel writes the uevent afresh at each read: the same bytes
        // as last time are the same values, unless some came from files.
        char bytes[PowerSupplyAttribute::kMost];
        std::size_t size = 0;
        if (f.uevent.bytes(bytes, size) == Read::Ok) {
            const std::string_view text(bytes, size);
            if (skipUnchanged && f.ueventAlone && text == f.ueventBytes) return false;
            f.ueventBytes.assign(text);
            ev = Uevent(text);
        } else {
            f.ueventBytes.clear();
        }
    }
    BatteryReading b = f.atWalk;
    bool unread = false;
    b.state = power_state_of(word(f.status, said, suspect, device ? nullptr : &unread, ev));
    f.statusUnread = unread;
    b.capacity = sensible(value(f.capacity, said, suspect, nullptr, ev), true, said, f.capacity.path());
    if (b.capacity && *b.capacity < 0) b.capacity = sensible(b.capacity, false, said, f.capacity.path());
    b.capacityLevel = word(f.capacityLevel, said, suspect, nullptr, ev);
    if (!device) {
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
    }
    f.ueventAlone = ev.alone();
    out = std::move(b);
    return true;
}

PowerReading PowerSupplySource::read_files(Supplies& s, std::set<std::string>* said, bool& suspect) {
    PowerReading r;
    r.ok = s.ok;
    r.timeMs = monotonic_ms();
    if (!s.ok) return r;
    r.chargerOnline = read_chargers(s, said, suspect, s.chargersUnread);
    s.unreadStatuses = 0;
    for (auto [list, out, device] :
         {std::tuple{&s.batteries, &r.batteries, false}, std::tuple{&s.devices, &r.devices, true}}) {
        out->resize(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            Battery& f = (*list)[i];
            f.queued = false;
            read_battery(f, device, said, suspect, false, (*out)[i]);
            s.unreadStatuses += f.statusUnread;
        }
    }
    r.chargerKnown = !s.chargersUnread && s.unreadStatuses == 0;
    return r;
}

void PowerSupplySource::walk() {
    ++walks_;
    stale_ = false;
    walkDue_ = false;
    pollsSinceWalk_ = 0;
    queued_.clear();
    chargersQueued_ = false;
    supplies_ = walk_files(root_, &said_, watch_.get(), fromUevents_);
    if (supplies_.watchesFull && !saidWatchesFull_) {
        saidWatchesFull_ = true;
        std::fprintf(stderr,
                     "osp: %s: inotify cannot watch every supply (fs.inotify.max_user_watches is spent); those "
                     "supplies are read at every poll\n",
                     printable_power_supply_text(root_).c_str());
    }
}

bool PowerSupplySource::read_all(bool& suspect) {
    PowerReading r = read_files(supplies_, &said_, suspect);
    supplyReads_ += long(supplies_.batteries.size() + supplies_.devices.size() + supplies_.chargersOnline.size());
    if (last_ && same_values(r, *last_)) return false;
    last_ = std::make_shared<const PowerReading>(std::move(r));
    return true;
}

bool PowerSupplySource::read_changed(bool& suspect) {
    if (!supplies_.ok) return false;  // the folder could not be listed: nothing to read but the walk
    // Nothing told and every supply watched: nothing to read, nothing of
    // any supply touched.
    if (watch_ && queued_.empty() && !chargersQueued_ && supplies_.unwatched.empty()) return false;
    // A copy of the last reading, made only once a value differs.
    std::shared_ptr<PowerReading> next;
    auto edit = [&]() -> PowerReading& {
        if (!next) next = std::make_shared<PowerReading>(*last_);
        return *next;
    };
    const int batteries = int(supplies_.batteries.size()), devices = int(supplies_.devices.size());
    const bool chargersUnwatched = !supplies_.unwatched.empty() && supplies_.unwatched.back() >= batteries + devices;
    if (!watch_ || chargersQueued_ || chargersUnwatched) {
        chargersQueued_ = false;
        const bool online = read_chargers(supplies_, &said_, suspect, supplies_.chargersUnread);
        supplyReads_ += long(supplies_.chargersOnline.size());
        if (online != last_->chargerOnline) edit().chargerOnline = online;
    }
    auto one = [&](int slot) {
        if (slot >= batteries + devices) return;
        const bool device = slot >= batteries;
        Battery& f = device ? supplies_.devices[std::size_t(slot - batteries)] : supplies_.batteries[std::size_t(slot)];
        f.queued = false;
        const bool unreadBefore = f.statusUnread;
        BatteryReading b;
        ++supplyReads_;
        if (!read_battery(f, device, &said_, suspect, true, b)) return;
        supplies_.unreadStatuses += int(f.statusUnread) - int(unreadBefore);
        const BatteryReading& was =
            device ? last_->devices[std::size_t(slot - batteries)] : last_->batteries[std::size_t(slot)];
        if (b == was) return;
        (device ? edit().devices[std::size_t(slot - batteries)] : edit().batteries[std::size_t(slot)]) = std::move(b);
    };
    if (!watch_) {
        for (int slot = 0; slot < batteries + devices; ++slot) one(slot);
    } else {
        for (const int slot : queued_) one(slot);
        queued_.clear();
        for (const int slot : supplies_.unwatched) one(slot);
    }
    const bool known = !supplies_.chargersUnread && supplies_.unreadStatuses == 0;
    if (known != last_->chargerKnown) edit().chargerKnown = known;
    if (!next) return false;
    next->timeMs = monotonic_ms();
    last_ = std::move(next);
    return true;
}

void PowerSupplySource::settle() {
    const PowerReading& r = *last_;
    const std::optional<int> total = total_percent(r.batteries);
    snapshot_.levelOk = r.ok && total.has_value();
    snapshot_.level = total.value_or(0);
    snapshot_.charging =
        r.chargerOnline || std::any_of(r.batteries.begin(), r.batteries.end(),
                                       [](const BatteryReading& b) { return b.state == PowerState::Charging; });
    // Not charging is an answer only when every file that could say
    // otherwise was read: a failed read is no unplug.
    snapshot_.chargingOk = r.ok && (snapshot_.charging || r.chargerKnown);
    snapshot_.reading = last_;
}

BatterySnapshot PowerSupplySource::read() {
    // A write the loop has not yet told of is seen at the loop's next turn,
    // which reads again.
    if (watch_ && !fdWatched_) take_events();
    bool suspect = false;
    const bool walked = stale_;
    if (walked) walk();
    if (walked ? read_all(suspect) : read_changed(suspect)) settle();
    // A file found at the walk that is gone, or no level at all, may be a
    // supply that went or came: the folder again, once.
    if (!walked && (suspect || !snapshot_.levelOk)) {
        walk();
        suspect = false;
        if (read_all(suspect)) settle();
    }
    return snapshot_;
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
    Supplies s = walk_files(root, &said, nullptr, fromUevents);
    return read_files(s, &said, suspect);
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
