// SPDX-License-Identifier: MIT
// What libosp.so asks of the window display module (libosp-window.so), which
// holds everything that needs SDL. Both come from one build and are installed
// side by side, so the table's layout needs no version of its own.
#pragma once

#include "display/Backends.h"

#include <string>

namespace osp::rt {

struct WindowModuleEntry {
    // A new window display the caller owns; null with why.
    Display* (*open)(const WindowOptions& options, std::string* why);
    // A display it opened, put away in the tray (all it drew let go), as
    // against shown, minimised or covered.
    bool (*put_away)(const Display& display);
    // Where that window stands now, to be made there again.
    WindowPlace (*place)(const Display& display);
};

// The module's one exported entry point, looked up by this name.
inline constexpr const char* kWindowModuleEntryName = "osp_window_module";

}  // namespace osp::rt

extern "C" const osp::rt::WindowModuleEntry* osp_window_module();
