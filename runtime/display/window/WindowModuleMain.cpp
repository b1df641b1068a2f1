// SPDX-License-Identifier: MIT
// The window display module's entry point: what libosp.so calls after
// loading it.
#include "display/window/WindowDisplay.h"
#include "display/window/WindowModuleEntry.h"

namespace {

osp::rt::Display* open(const osp::rt::WindowOptions& options, std::string* why) {
    return osp::rt::WindowDisplay::open(options, why).release();
}

bool put_away(const osp::rt::Display& d) { return !static_cast<const osp::rt::WindowDisplay&>(d).holds_pixels(); }

osp::rt::WindowPlace place(const osp::rt::Display& d) { return static_cast<const osp::rt::WindowDisplay&>(d).place(); }

constexpr osp::rt::WindowModuleEntry kEntry{open, put_away, place};

}  // namespace

extern "C" const osp::rt::WindowModuleEntry* osp_window_module() { return &kEntry; }
