// The tray icon's menu over com.canonical.dbusmenu: Show (Hide while the
// window is up), Settings, Quit.
// Items are greyed out when the runtime cannot do them (no window to show,
// no Settings softkey on the current form); the layout's revision moves
// only when that changes, checked when a host is about to show the menu.
#pragma once

#include <cstdint>
#include <string>

#include <systemd/sd-bus.h>

namespace osp::rt {

class ServiceHost;

class TrayMenu {
public:
    static constexpr const char* kPath = "/MenuBar";
    static constexpr const char* kInterface = "com.canonical.dbusmenu";
    enum Item { Root = 0, Show = 1, Settings = 2, Separator = 3, Quit = 4 };

    TrayMenu() = default;
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // False when the object could not be put on the bus.
    bool publish(sd_bus* bus, ServiceHost& host);
    // Brings the greyed-out states up to date; true (and LayoutUpdated
    // sent) when one changed.
    bool refresh();
    // What a click on the item does.
    void activate(int id);

private:
    bool enabled(int id) const;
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
    std::uint32_t revision_ = 1;
    bool showEnabled_ = false, settingsEnabled_ = false;
    bool shown_ = false;  // the window is up: the first item says Hide
};

} // namespace osp::rt
