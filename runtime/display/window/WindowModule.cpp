// SPDX-License-Identifier: MIT
#include "display/window/WindowModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#ifndef OSP_WINDOW_MODULE_FILE
#error "OSP_WINDOW_MODULE_FILE names the module's file (set by the build)"
#endif

namespace osp::rt {

namespace {

// Any address inside libosp.so, for dladdr.
const char kInsideLibosp = 0;

// dlerror() clears the message as it returns it, so it is called once and kept; the path is named
// only when there is no message.
std::string loader_error(const std::string& path) {
    const char* e = dlerror();
    return std::string("cannot load the window display module: ") + (e ? e : path + ": unknown error");
}

}  // namespace

bool WindowModule::server_named(std::string* why) {
    for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(var); v && *v) return true;
    if (why) *why = "no display server: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

std::string WindowModule::default_path() {
    Dl_info info{};
    // A bare file name has no slash, so load() skips its stat() check and leaves the search to
    // dlopen().
    if (!dladdr(&kInsideLibosp, &info) || !info.dli_fname || !*info.dli_fname)
        return OSP_WINDOW_MODULE_FILE;  // not in a shared libosp: the loader's own search
    std::string lib = info.dli_fname;
    // Beside the file itself, not beside a symlink to it.
    if (char* real = realpath(lib.c_str(), nullptr)) {
        lib = real;
        std::free(real);
    }
    // The directory part is kept: /opt/a/lib/libosp.so gives /opt/a/lib, and the module's file
    // name is added to it.
    const std::size_t slash = lib.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
    return dir + "/" + OSP_WINDOW_MODULE_FILE;
}

std::unique_ptr<WindowModule> WindowModule::load(const std::string& path, std::string* why) {
    struct stat st {};
    // Only a path with a slash is checked here; stat() would look for a bare name in the working
    // directory, where dlopen() does not search by default.
    if (path.find('/') != std::string::npos && stat(path.c_str(), &st) != 0) {
        if (why) *why = "window display module not found: " + path;
        return nullptr;
    }
    // Drops any error left by earlier calls, so that loader_error() reports this load's own.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of at its first call
    // while a window is in use.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (why) *why = loader_error(path);
        return nullptr;
    }
    auto entry = reinterpret_cast<const WindowModuleEntry* (*)()>(dlsym(handle, kWindowModuleEntryName));
    if (!entry) {
        if (why) *why = loader_error(path);
        dlclose(handle);
        return nullptr;
    }
    const WindowModuleEntry* table = entry();
    // Checked once here, so open(), put_away() and place() can call through the table without
    // testing it.
    if (!table || !table->open || !table->put_away || !table->place) {
        if (why) *why = "cannot load the window display module: " + path + " gives an empty entry table";
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<WindowModule>(new WindowModule(handle, table));
}

// The handle is null after keep_loaded(), and the module then stays mapped. Otherwise entry_ and
// the code of its displays go with it.
WindowModule::~WindowModule() {
    if (handle_) dlclose(handle_);
}

const WindowModule* WindowModule::shared(std::string* why) {
    struct Loaded {
        std::unique_ptr<WindowModule> module;
        std::string why;
    };
    // Never unloaded, not even at exit: the displays it made, and SDL's own
    // teardown, may still run then.
    static const Loaded& loaded = *[] {
        // A failed load is kept too: later calls get the same reason and do not try again.
        auto* l = new Loaded;
        l->module = load(default_path(), &l->why);
        return l;
    }();
    if (!loaded.module && why) *why = loaded.why;
    return loaded.module.get();
}

// Takes over the raw pointer the module hands out; a null one becomes an empty unique_ptr, with
// why set by the module.
std::unique_ptr<Display> WindowModule::open(const WindowOptions& options, std::string* why) const {
    return std::unique_ptr<Display>(entry_->open(options, why));
}

// The launcher's window backend, through the module.

bool window_display_named() { return WindowModule::server_named(nullptr); }

// The server check comes first, so that without a display server the module is never loaded.
std::unique_ptr<Display> make_window_display(const WindowOptions& options, std::string* why) {
    if (!WindowModule::server_named(why)) return nullptr;
    const WindowModule* module = WindowModule::shared(why);
    return module ? module->open(options, why) : nullptr;
}

}  // namespace osp::rt
