// SPDX-License-Identifier: MIT
// The display backends the launcher can pick. Each lives in its own folder;
// one the build could not include (no SDL2) gives a clear reason instead.
#pragma once

#include "battery/BatterySource.h"
#include "display/Display.h"

#include <memory>
#include <string>

namespace osp::rt {

struct WindowOptions {
    std::string title = "Osp";  // window title: the application's name
    double scale = 0;           // starting size relative to 480x800; 0: fit the desktop
    // The simulated battery the keys set (and the hint names), or null.
    SimulatedBattery* simulatedBattery = nullptr;
    std::string icon;  // a PNG for the window's icon ("": none)
};

// DISPLAY or WAYLAND_DISPLAY names a display server to try a window on
// (for --display=auto); false too in a build without a window backend.
bool window_display_named();
// Null with why when the window cannot be opened.
std::unique_ptr<Display> make_window_display(const WindowOptions& options, std::string* why);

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
