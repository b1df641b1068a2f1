// SPDX-License-Identifier: MIT
// The display backends the launcher can pick. Each lives in its own folder;
// one the build could not include (no SDL2) gives a clear reason instead.
#pragma once

#include "battery/BatterySource.h"
#include "display/Display.h"

#include <memory>
#include <string>

namespace osp::rt {

// Where a window stood and how large it was, in the desktop's points.
struct WindowPlace {
    int x = 0, y = 0, w = 0, h = 0;
    bool known() const { return w > 0 && h > 0; }
};

struct WindowOptions {
    std::string title = "Osp";  // window title: the application's name
    double scale = 0;           // starting size relative to 480x800; 0: fit the desktop
    // The simulated battery the keys set (and the hint names), or null.
    SimulatedBattery* simulatedBattery = nullptr;
    std::string icon;  // a PNG for the window's icon ("": none)
    // A window made again after it was put away in the tray: there, at that
    // size (scale ignored); unknown: a new window's size and place.
    WindowPlace place;
};

// DISPLAY or WAYLAND_DISPLAY names a display server to try a window on
// (for --display=auto); false too in a build without a window backend.
bool window_display_named();
// Null with why when the window cannot be opened.
std::unique_ptr<Display> make_window_display(const WindowOptions& options, std::string* why);

// A window for a start in the tray: nothing of the window is loaded (no
// SDL, no connection of its own to the display server) until it is first
// shown; until then frames are not drawn, as headless. Put away in the tray
// again, it lets go of SDL and its module, and shown it is made anew in the
// same place at the same size. A window that cannot be made when it is to
// be shown is said on stderr; with no tray to hold the icon the application
// then ends as for a lost window. Null with why when no server is named.
std::unique_ptr<Display> make_window_display_when_shown(const WindowOptions& options, std::string* why);

// The window went away under the application (its display server died, cut
// us off, or another client destroyed the window): the application is ended
// as by closing the window, and the launcher gives the run an exit status of
// its own.
bool display_lost();
// The launcher's exit status after that.
constexpr int kExitDisplayLost = 3;
void set_display_lost(bool lost);

struct TerminalOptions {
    SimulatedBattery* simulatedBattery = nullptr;  // as for the window
};

// Null with why when standard input/output is not a usable terminal.
std::unique_ptr<Display> make_terminal_display(const TerminalOptions& options, std::string* why);
// Async-signal-safe: gives a terminal taken over by the terminal view back as
// it was (nothing when none is), for a process about to die of a signal.
void restore_terminal_now();

}  // namespace osp::rt
