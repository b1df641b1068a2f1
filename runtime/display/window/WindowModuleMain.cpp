// SPDX-License-Identifier: MIT
// The window display module's entry point: what libosp.so calls after
// loading it.
#include "display/window/WindowDisplay.h"
#include "display/window/WindowModuleEntry.h"

namespace {

osp::rt::Display* open(const osp::rt::WindowOptions& options, std::string* why) {
    return osp::rt::WindowDisplay::open(options, why).release();
}

constexpr osp::rt::WindowModuleEntry kEntry{open};

}  // namespace

extern "C" const osp::rt::WindowModuleEntry* osp_window_module() { return &kEntry; }
