// SPDX-License-Identifier: MIT
#include "display/window/WaylandProbe.h"

#include <wayland-client.h>

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>

namespace osp::rt {

namespace {

// Finds out whether a window could be opened on the Wayland compositor named by the environment,
// and says why if not. usable checks the variables and the socket first, then connects, asks for
// the registry and waits in roundtrip. The listeners fill a Globals on usable's stack: the names
// of the interfaces offered, and the flag that ends the wait. The connection is closed again
// before the names are judged.
struct Globals {
    std::set<std::string> names;
    bool synced = false;
};

void on_global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    // Inserting makes a std::string of the name, so nothing points into the event's memory after
    // the callback.
    static_cast<Globals*>(data)->names.insert(interface);
}
// Does nothing, but the slot has to be filled: libwayland aborts on an event whose listener
// function is null.
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {on_global, on_global_remove};

void on_done(void* data, wl_callback* callback, uint32_t) {
    static_cast<Globals*>(data)->synced = true;
    // The callback is used up once it fires. usable destroys it only when synced is still false,
    // so it is not destroyed twice.
    wl_callback_destroy(callback);
}
const wl_callback_listener kSync = {on_done};

// wl_display_roundtrip with a deadline: a compositor that accepts the
// connection but never answers must not hold the start-up forever.
bool roundtrip(wl_display* display, Globals& g, int timeoutMs) {
    // One deadline for the whole wait, so a trickle of events cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = wl_display_get_fd(display);
    while (!g.synced) {
        // prepare_read fails while events are still queued, so these are dispatched first. Once it
        // succeeds, the read must be either carried out or cancelled, as the exits below do.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) return false;
        // EAGAIN means the socket's buffer is full, not that the connection is lost; the next turn
        // flushes again.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // poll takes a negative timeout as no limit, so a deadline already past must not reach it.
        const int n = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (n <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        // Ends the prepared read even when it fails, so there is nothing to cancel here.
        if (wl_display_read_events(display) < 0) return false;
        if (wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
}

}  // namespace

// why is written only on failure and may be null.
bool WaylandProbe::usable(int timeoutMs, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return fail("WAYLAND_DISPLAY is not set");
    std::string socket = name;
    // An absolute WAYLAND_DISPLAY is the socket's path itself; a plain name lies in
    // XDG_RUNTIME_DIR.
    if (socket[0] != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (!runtime || !*runtime)
            return fail("WAYLAND_DISPLAY=" + socket +
                        " is set but XDG_RUNTIME_DIR, the folder its socket lies in, is not");
        if (::stat(runtime, &st) != 0 || !S_ISDIR(st.st_mode))
            return fail("XDG_RUNTIME_DIR=" + std::string(runtime) + " is not a folder, so the Wayland socket " +
                        socket + " cannot be in it");
        socket = std::string(runtime) + "/" + socket;
    }
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return fail("no Wayland compositor listens at " + socket);

    // With nullptr the library looks up the display itself; the path built above serves the checks
    // and the messages.
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return fail("the Wayland compositor at " + socket + " refused the connection: " + std::strerror(errno));
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &g);
    // Sent after the registry request. The compositor handles requests in order, so by the time
    // this callback fires the globals have been announced.
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kSync, &g);
    const bool answered = roundtrip(display, g, timeoutMs);
    // After a timeout the callback is still pending. It and the registry have to go before the
    // display they belong to.
    if (!g.synced) wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered)
        return fail("the Wayland compositor at " + socket + " did not answer within " + std::to_string(timeoutMs) +
                    " ms");
    for (const char* need : {"wl_compositor", "wl_shm", "xdg_wm_base"})
        if (!g.names.count(need))
            return fail("the Wayland compositor at " + socket + " offers no " + need + ", which a window needs");
    if (!g.names.count("wl_seat"))
        return fail("the Wayland compositor at " + socket +
                    " has no seat (no keyboard, pointer or touch), so a window there could take no input");
    return true;
}

}  // namespace osp::rt
