// SPDX-License-Identifier: MIT
// What SDL's X connection still holds, for the window display's tests.
#pragma once

struct SDL_Window;

// Events Xlib has read for SDL's connection but nobody has taken yet (-1: not X11).
int xlib_queued_events(SDL_Window* window);
