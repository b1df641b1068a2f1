// SPDX-License-Identifier: MIT
#include "XlibQueue.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

// Counts with QueuedAlready, which neither flushes output nor reads the connection, so asking
// leaves the queue unchanged.
int xlib_queued_events(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    return XEventsQueued(info.info.x11.display, QueuedAlready);
}
