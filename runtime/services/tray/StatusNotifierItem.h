// SPDX-License-Identifier: MIT
// The tray icon: an org.kde.StatusNotifierItem under the name
// org.kde.StatusNotifierItem-PID-1, registered with the session's
// StatusNotifierWatcher (again whenever a watcher appears, as when a panel
// restarts). The icon, tooltip and status follow the battery and are sent
// again (NewIcon, NewToolTip, NewStatus) only when they change. Activate
// shows or hides the window; the menu is TrayMenu. Any program on the bus
// may call these, as the protocol has it: a flood of them toggles the
// window no faster than a person clicks (ClickRate). When no tray holds the icon any
// more (the watcher left, or the bus did) a hidden window is shown again.
#pragma once

#include "services/Services.h"
#include "services/tray/BatteryIcon.h"
#include "services/tray/TrayMenu.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

namespace osp::rt {

class StatusNotifierItem : public Service {
public:
    static constexpr const char* kPath = "/StatusNotifierItem";
    static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
    // The sizes the icon is drawn at; hosts pick the nearest.
    static constexpr int kSizes[] = {16, 22, 32, 48};

    StatusNotifierItem(std::shared_ptr<SessionBus> bus, const TrayOptions& options);
    ~StatusNotifierItem() override;

    void start(EventLoop& loop, ServiceHost& host) override;
    void battery(const power::PowerSummary& state) override;
    void stop() override;

    // What the item shows now, for tests.
    const std::string& tooltip_title() const { return tipTitle_; }
    const std::string& tooltip_text() const { return tipText_; }
    int icon_draws() const { return iconDraws_; }

private:
    struct Picture {
        int size = 0;
        std::vector<std::uint8_t> argb;  // network byte order, as the item's pixmaps are
    };
    void draw_icon();
    void publish();
    void withdraw();
    void no_tray();
    void register_item();
    std::string status() const;
    static int get(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                   sd_bus_error*);
    static int activate(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int secondary_activate(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int context_menu(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int scroll(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_name(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_registered(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_watcher(sd_bus_message* m, void* userdata, sd_bus_error*);
    static const void* vtable();

    std::shared_ptr<SessionBus> bus_;
    TrayOptions options_;
    ServiceHost* host_ = nullptr;
    EventLoop* loop_ = nullptr;
    std::uint64_t listener_ = 0;
    ClickRate activations_;
    TrayMenu menu_;
    std::string name_;  // the well-known name once ours, else our unique name
    sd_bus_slot* object_ = nullptr;
    sd_bus_slot* nameCall_ = nullptr;
    sd_bus_slot* registerCall_ = nullptr;
    sd_bus_slot* watcherMatch_ = nullptr;
    bool told_ = false;
    bool hidOnce_ = false;  // --tray's hiding is done

    BatteryIconKey key_;
    bool drawn_ = false;
    std::vector<Picture> pictures_;
    std::string tipTitle_, tipText_, status_;  // empty until the first reading
    int iconDraws_ = 0;
};

}  // namespace osp::rt
