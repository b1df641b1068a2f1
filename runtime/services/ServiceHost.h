// SPDX-License-Identifier: MIT
// What a platform service may ask of the runtime: the few things a tray
// icon's clicks and menu do. The runtime implements it; services never see
// the lifecycle's own types.
#pragma once

namespace osp::rt {

class ServiceHost {
public:
    virtual ~ServiceHost() = default;

    // The window is to start hidden, shown from the tray (--tray).
    virtual bool start_hidden() const = 0;
    // The screen is a window that can be put away and brought back.
    virtual bool window_can_hide() const = 0;
    virtual bool window_shown() const = 0;
    virtual void show_window(bool shown) = 0;
    // A tray shows the icon (or no longer does): closing the window then
    // hides it, since the icon brings it back.
    virtual void tray_holds_icon(bool) {}

    // The current form has a softkey labelled "Settings": opening the
    // settings is pressing it, exactly as a tap on it would.
    virtual bool can_open_settings() const = 0;
    virtual void open_settings() = 0;

    // The battery's history can be shown over the application's screen
    // (the machine's battery, its log kept); showing it brings the window up.
    virtual bool can_show_history() const { return false; }
    virtual void show_history() {}
    // A sample was added to the history: a history screen that shows asks
    // for its picture again (it keeps no timer of its own).
    virtual void history_logged() {}

    // Ends the application as a closed window does.
    virtual void quit() = 0;
};

}  // namespace osp::rt
