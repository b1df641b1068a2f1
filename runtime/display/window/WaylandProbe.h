// SPDX-License-Identifier: MIT
// What a Wayland compositor offers, asked before SDL is let near it: SDL
// 2.26 crashes on a compositor without a seat and words its other failures
// in its own terms ("XDG_RUNTIME_DIR is invalid"). The probe connects
// itself, lists the globals within a bounded wait and says in our words why
// a window cannot be had there.
#pragma once

#include <string>

namespace osp::rt {

struct WaylandProbe {
    // True when WAYLAND_DISPLAY names a compositor that answers within
    // timeoutMs and offers what a window needs (compositor, shared memory,
    // xdg-shell and a seat); otherwise false with why set.
    static bool usable(int timeoutMs, std::string* why);
};

}  // namespace osp::rt
