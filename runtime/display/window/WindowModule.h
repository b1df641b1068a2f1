// SPDX-License-Identifier: MIT
// The window display, loaded the first time a window is asked for. It lives
// in a module of its own (libosp-window.so, linking SDL2) beside libosp.so, so
// a headless or terminal start never maps SDL and the sixty libraries behind it.
// The module is found from libosp.so's own location, so a moved prefix works.
#pragma once

#include "display/Backends.h"
#include "display/window/WindowModuleEntry.h"

#include <memory>
#include <string>

namespace osp::rt {

class WindowModule {
public:
    // The module beside libosp.so, loaded once per process; null with why
    // (the same reason every time).
    static const WindowModule* shared(std::string* why);
    // The module at path; null with why: "window display module not found:
    // PATH" when there is no such file, else the dynamic loader's words.
    // Unloaded with the object (dlclose), once every display it opened is gone;
    // shared()'s stays for the life of the process.
    static std::unique_ptr<WindowModule> load(const std::string& path, std::string* why);
    ~WindowModule();
    WindowModule(const WindowModule&) = delete;
    WindowModule& operator=(const WindowModule&) = delete;
    // Where shared() looks.
    static std::string default_path();
    // DISPLAY or WAYLAND_DISPLAY is set; without either SDL only has drivers
    // that show nothing, so nothing needs loading to say no.
    static bool server_named(std::string* why);

    std::unique_ptr<Display> open(const WindowOptions& options, std::string* why) const;
    // Of a display this module opened.
    bool put_away(const Display& display) const { return entry_->put_away(display); }
    WindowPlace place(const Display& display) const { return entry_->place(display); }
    // Not unloaded after all: for a window lost in the middle of SDL's work.
    void keep_loaded() { handle_ = nullptr; }

private:
    WindowModule(void* handle, const WindowModuleEntry* entry) : handle_(handle), entry_(entry) {}
    void* handle_;
    const WindowModuleEntry* entry_;
};

}  // namespace osp::rt
