// SPDX-License-Identifier: MIT
// The tray icon's menu over com.canonical.dbusmenu: Show (Hide while the
// window is up), Settings, History, Quit.
// Items are greyed out when the runtime cannot do them (no window to show,
// no Settings softkey on the current form); the layout's revision moves
// only when that changes, checked when a host is about to show the menu.
// Calls that name items in bulk answer within the bus's limits whatever
// they ask: repeated ids are merged, unknown ones echoed up to kMostEchoed,
// and clicks on one item count at a person's pace (ClickRate).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace osp::rt {

class EventLoop;
class ServiceHost;

// Clicks from the bus at most at a person's pace: any program may send
// them, and a flood must not flicker the window or stack up forms. A burst
// of kBurst goes through at once, then one per kGapMs.
class ClickRate {
public:
    static constexpr int kBurst = 4;
    static constexpr std::int64_t kGapMs = 250;
    // True when a click at nowMs counts.
    bool take(std::int64_t nowMs) {
        if (since_ < 0) since_ = nowMs;
        if (const std::int64_t earned = (nowMs - since_) / kGapMs; earned > 0) {
            tokens_ = std::min<std::int64_t>(kBurst, tokens_ + earned);
            since_ += earned * kGapMs;
        }
        if (tokens_ == 0) return false;
        --tokens_;
        return true;
    }

private:
    std::int64_t tokens_ = kBurst;
    std::int64_t since_ = -1;  // tokens earned up to here
};

class TrayMenu {
public:
    static constexpr const char* kPath = "/MenuBar";
    static constexpr const char* kInterface = "com.canonical.dbusmenu";
    enum Item { Root = 0, Show = 1, Settings = 2, Separator = 3, Quit = 4, History = 5 };
    static constexpr std::size_t kMostEchoed = 16;

    TrayMenu() = default;
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // False when the object could not be put on the bus.
    bool publish(sd_bus* bus, ServiceHost& host, const EventLoop& loop);
    // Off the bus (it broke, or the item goes).
    void withdraw();
    // Brings the greyed-out states up to date; true (and LayoutUpdated
    // sent) when one changed.
    bool refresh();
    // What a click on the item does.
    void activate(int id);

private:
    bool enabled(int id) const;
    // ids as asked, each known one once in the order first asked; unknown
    // ones in unknown (up to kMostEchoed) when given.
    static std::vector<int> merge(const int* ids, std::size_t n, std::vector<int>* unknown);
    int append_item(sd_bus_message* m, int id, int depth) const;
    int append_properties(sd_bus_message* m, int id) const;
    static int get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int get_property(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int event(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int event_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int about_to_show(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static const void* vtable();

    sd_bus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    ServiceHost* host_ = nullptr;
    const EventLoop* loop_ = nullptr;
    std::vector<ClickRate> clicks_;  // by item
    std::uint32_t revision_ = 1;
    bool showEnabled_ = false, settingsEnabled_ = false, historyEnabled_ = false;
    bool shown_ = false;  // the window is up: the first item says Hide
};

}  // namespace osp::rt
