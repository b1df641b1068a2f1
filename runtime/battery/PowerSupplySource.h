// SPDX-License-Identifier: MIT
// BatterySource over Linux /sys/class/power_supply. Which supplies count,
// and their value files, found, are kept from one walk of the folder to the
// next; a reading reads only the value files that change (the design
// values, the model and the cycle count are read at the walk). At most
// kMostOpen value files are kept open, whatever the number of supplies; the
// others are opened when read.
//
// In the kernel's own folder a battery is read from its uevent file, which
// the kernel writes afresh at each read, in one read (a value it lacks, or
// all of them when it fails, from the value's own file); when its bytes are
// the last reading's, nothing of it is parsed. A fake tree's uevent is a
// plain file that may be stale, so its value files are read, and only when
// inotify on the supply's folder told of a write, a file renamed into place
// or one created there: a reading where nothing was told reads no value
// file at all. A supply inotify cannot watch (the user's max_user_watches
// spent, said once) has its files read at every reading, as does every
// supply when the folder cannot be watched at all.
//
// The folder is walked again after a uevent (or, in a folder that is not
// the kernel's, an inotify event that a supply or file came or went), at
// the slow poll that backs the monitor up, once a minute when there is no
// monitor (which reads every value afresh: the safety for file systems
// whose writes inotify does not see, such as network ones), and when a
// value file found at the walk fails (a battery may have gone). A value
// that cannot be read or makes no sense is left out of the reading alone,
// and a supply whose own files fail is left out alone; each is said once on
// standard error, naming the file. With a PowerSupplyMonitor the loop wakes
// on uevents and a slow poll only backs up the level; without one the
// source is polled.
//
// When no value differs from the last reading, read() hands back the last
// reading's own object (BatterySnapshot::reading), built nowhere anew.
#pragma once

#include "battery/BatterySource.h"
#include "battery/PowerReading.h"
#include "battery/PowerSupplyAttribute.h"
#include "battery/PowerSupplyMonitor.h"
#include "battery/PowerSupplyTreeWatch.h"

#include <dirent.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace osp::rt {

class PowerSupplySource : public BatterySource {
public:
    using PowerReading = power::PowerReading;
    using BatteryReading = power::BatteryReading;

    // Without a monitor the source is polled every kPollMs; a folder that is
    // not the kernel's is also watched with inotify.
    explicit PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor = nullptr);
    // fromUevents: read batteries through their uevent files, as in the
    // kernel's folder (there by default); such a folder is not watched.
    PowerSupplySource(std::string root, std::unique_ptr<PowerSupplyMonitor> monitor, bool fromUevents);
    ~PowerSupplySource() override;

    // Not every kernel driver sends a uevent when only the level moves (many
    // ACPI and fuel-gauge batteries report status changes only), so a monitor
    // is backed by a poll this slow: one wake a minute costs nothing, and a
    // level takes minutes to cross a step that the application sees.
    static constexpr int kSafetyPollMs = 60000;
    // Without events: a plugged charger shows within 5 s, the status
    // screen's own refresh period, at 12 short wakes a minute.
    static constexpr int kPollMs = 5000;
    // Without events the values are read at every poll, but the folder is
    // walked only when its listing changed (a supply came or went: watched,
    // or else listed at each poll) and at every kWalkEveryPolls-th poll (a
    // minute), for changes inside a supply that break no reading (a battery
    // no longer present).
    static constexpr int kWalkEveryPolls = 12;
    // Value files kept open at most: 200 batteries read under ulimit -n 1024.
    static constexpr int kMostOpen = 64;

    // One reading of every supply; level and charging as read() has them.
    bool level(int& percent) override;
    bool charging(bool& on) override;
    // The level of the system batteries together (total_percent), whether a
    // mains, USB or wireless supply is online or a battery charges, and the
    // whole reading behind them.
    BatterySnapshot read() override;
    // One reading of root without keeping anything: zelvora --status.
    // fromUevents: read batteries through their uevent files (by default
    // in the kernel's folder only).
    static PowerReading read_once(const std::string& root);
    static PowerReading read_once(const std::string& root, bool fromUevents);
    int fd() const override;
    void on_readable() override;
    void set_fd_watched(bool watched) override { fdWatched_ = watched; }
    void on_poll() override;
    // A watch the loop waits on, in a folder on a local file system, tells
    // of every write as uevents do: then it is backed by the same slow poll.
    // A network or a FUSE file system may change without a word to inotify.
    int poll_interval_ms() const override { return monitor_ || tells_all() ? kSafetyPollMs : kPollMs; }
    // While uevents are heard, one reading stands for the refreshes of the
    // next kReuseMs: a charger, a status or a battery that comes or goes
    // sends one, which makes the next read fresh, and each read of the
    // kernel's folder has the driver ask the battery itself (ACPI, the fuel
    // gauge) for its values. A level moves a point in minutes.
    static constexpr int kReuseMs = 30000;
    int reuse_ms() const override { return monitor_ ? kReuseMs : 0; }
    std::string describe() const override;

    const std::string& root() const { return root_; }
    const PowerSupplyMonitor* monitor() const { return monitor_.get(); }
    bool watched() const { return watch_ != nullptr; }

    // What one walk of the folder found. ok is false when the folder or a
    // file that decides which supplies count could not be read.
    // Supplies whose own files (type, present, scope) cannot be read are
    // left out, and said once in said (when given).
    struct Scan {
        bool ok = true;                      // the folder could be listed
        std::vector<std::string> batteries;  // system batteries, by name, sorted
        std::vector<std::string> devices;    // peripherals' batteries (scope Device)
        std::vector<std::string> chargers;   // mains, USB and wireless supplies
        std::vector<std::string> entries;    // everything in the folder, sorted
    };
    static Scan scan(const std::string& root, std::set<std::string>* said = nullptr);

    // How often this source has walked the folder for its readings.
    int walks() const { return walks_; }
    // How many times a reading has read one supply's files (or its uevent).
    long supply_reads() const { return supplyReads_; }
    // How many value files the last walk kept open.
    int kept_open() const;

private:
    // A battery's files that change, kept from the walk, and what the walk
    // read once.
    struct Battery {
        BatteryReading atWalk;  // name, model, units, design, cycle count, design voltage
        PowerSupplyAttribute status, capacity, capacityLevel, now, full, rate, voltage;
        PowerSupplyAttribute uevent;  // found only when the values are read through it
        std::string ueventBytes;      // the uevent that made the last reading
        bool ueventAlone = false;     // and every value of that reading came from it
        bool statusUnread = false;    // its status could not be read: a charger is not known out
        bool watched = false;         // inotify tells of its writes
        bool queued = false;          // told of since the last reading
    };
    struct Supplies {
        bool ok = false;
        std::vector<Battery> batteries, devices;
        std::vector<PowerSupplyAttribute> chargersOnline;
        std::vector<std::string> entries;  // the folder's listing at the walk
        bool chargersUnread = false;       // a charger's online file could not be read
        int unreadStatuses = 0;            // batteries whose status could not be read
        // With a watch: each watched supply's watch descriptor and slot
        // (batteries, then devices, then chargers), by descriptor; and the
        // slots that are read at every reading, not being watched.
        std::vector<std::pair<int, int>> slots;
        std::vector<int> unwatched;
        bool watchesFull = false;  // max_user_watches ran out at this walk
    };
    // Walks root: which supplies count, each value file found.
    static Supplies walk_files(const std::string& root, std::set<std::string>* said, PowerSupplyTreeWatch* watch,
                               bool fromUevents);
    // Reads every kept file; suspect is set when a file found at the walk
    // failed.
    static PowerReading read_files(Supplies& s, std::set<std::string>* said, bool& suspect);
    // One battery's values into out. With skipUnchanged, false (and out
    // untouched) when its uevent holds the very bytes of the last reading.
    static bool read_battery(Battery& f, bool device, std::set<std::string>* said, bool& suspect, bool skipUnchanged,
                             BatteryReading& out);
    // The charger files: whether one is online; unread when one failed.
    static bool read_chargers(const Supplies& s, std::set<std::string>* said, bool& suspect, bool& unread);

    // The folder's entries, sorted; false when it cannot be read.
    static bool list_entries(DIR* d, std::vector<std::string>& names);
    static bool list_entries(const std::string& root, std::vector<std::string>& names);

    void walk();
    // The watch's events: writes queue their supply for the next reading;
    // a supply or file that came or went makes the walk due. Returns how
    // many events there were.
    int take_events();
    // One event in the folder of the supply in slot.
    void told(int slot, const PowerSupplyTreeWatch::Event& e);
    void queue(int slot);
    // The reading after a walk, everything read; the reading of what may
    // have changed since. True when a value differs from the last reading.
    bool read_all(bool& suspect);
    bool read_changed(bool& suspect);
    // The snapshot of the last reading.
    void settle();

    std::string root_;
    bool fromUevents_ = false;
    std::unique_ptr<PowerSupplyMonitor> monitor_;
    std::unique_ptr<PowerSupplyTreeWatch> watch_;
    DIR* listing_ = nullptr;  // kept open for the polls that list the folder
    Supplies supplies_;
    std::set<std::string> said_;  // files already said to be bad
    bool stale_ = true;
    bool walkDue_ = false;       // the watch told of a supply or file that came or went
    bool fdWatched_ = false;     // the loop drains the watch as soon as it is readable
    bool watchTrusted_ = false;  // the watch's folder is on a local file system
    // The loop hears at once of every write: nothing needs polling for.
    bool tells_all() const { return watchTrusted_ && fdWatched_; }
    bool chargersQueued_ = false;
    std::vector<int> queued_;  // battery slots told of since the last reading
    bool saidWatchesFull_ = false;
    std::shared_ptr<const PowerReading> last_;
    BatterySnapshot snapshot_;  // of last_
    int walks_ = 0;
    int pollsSinceWalk_ = 0;
    long supplyReads_ = 0;
};

}  // namespace osp::rt
