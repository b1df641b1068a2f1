// SPDX-License-Identifier: MIT
// The window backend for a build without SDL2: it says so instead of opening.
#include "display/Backends.h"

namespace osp::rt {

bool window_display_named() { return false; }

std::unique_ptr<Display> make_window_display(const WindowOptions&, std::string* why) {
    if (why) *why = "built without SDL2 (install libsdl2-dev and rebuild)";
    return nullptr;
}

std::unique_ptr<Display> make_window_display_when_shown(const WindowOptions& options, std::string* why) {
    return make_window_display(options, why);
}

}  // namespace osp::rt
