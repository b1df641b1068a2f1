// SPDX-License-Identifier: MIT
// Where the phone screen and the key hint land in a window of any size: the
// screen scaled to fit with its aspect kept, the hint strip just below it,
// both centred on a dark letterbox. Pure geometry, so it is tested alone.
#pragma once

#include "draw/Pixmap.h"

namespace osp::rt {

class WindowLayout {
public:
    // Height of the hint strip in screen pixels (it scales with the screen).
    static constexpr int kHintHeight = 28;

    // The largest the screen is drawn: past it a larger window gets more
    // letterbox, not a larger picture (each drawn pixel costs memory twice).
    static constexpr double kMaxScale = 4;
    // The smallest window: the screen's smallest text (the 14 px indicator
    // bar) is still about 8 px there, which is the least that reads.
    static constexpr double kMinScale = 0.6;

    // Fits a screenW x screenH screen plus the hint strip into a drawable of
    // drawW x drawH pixels, at most maxScale times its size.
    static WindowLayout fit(int drawW, int drawH, int screenW, int screenH, double maxScale = kMaxScale);
    // The window size (in window points) for a starting scale of the screen.
    static void window_size(double scale, int screenW, int screenH, int& w, int& h);
    // The starting scale when none is asked for: the desktop's own scale,
    // but never more than about 90 % of the usable desktop height, nor
    // wider than the desktop.
    static double default_scale(int desktopW, int desktopH, int screenW, int screenH, double desktopScale = 1);
    // The scale a window starts at: the one asked for (asked > 0) cut down
    // to fit the usable area, with cut set when it had to be; else the
    // default above.
    static double start_scale(double asked, double desktopScale, int usableW, int usableH, int screenW, int screenH,
                              bool& cut);
    // The largest scale at which the window fits a usable area (0 when the
    // area is unknown).
    static double fitting_scale(int usableW, int usableH, int screenW, int screenH);
    // The desktop's scale on X11 as toolkits read it: GDK_SCALE (a whole
    // factor) when set, else the Xft.dpi resource over 96 (from the root
    // window's RESOURCE_MANAGER text), else 1; kept within the scales drawn.
    static double desktop_scale(const char* gdkScale, const char* resources);
    // Where a w x h window starts: centred in the usable area, its top left
    // never outside it (so its top bar is on screen).
    static void place(int w, int h, const Rect& usable, int& x, int& y);

    const Rect& screen() const { return screen_; }  // drawable pixels
    const Rect& hint() const { return hint_; }      // drawable pixels
    double scale() const { return scale_; }         // drawable pixels per screen pixel

    // A point in drawable pixels as screen pixels (not clamped: may lie outside).
    void to_screen(double px, double py, int& sx, int& sy) const;
    // A screen pixel as the centre of its drawable area.
    void to_drawable(int sx, int sy, int& px, int& py) const;
    bool on_screen(double px, double py) const;

private:
    Rect screen_, hint_;
    double scale_ = 1;
    int screenW_ = 0, screenH_ = 0;
};

}  // namespace osp::rt
