// SPDX-License-Identifier: MIT
#include "display/window/WindowLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace osp::rt {

// Works out where the screen and its hint strip land in a window, and at what scale and place that
// window starts. fit() uses one scale for both axes, the tightest of width, height with the strip
// counted in, and maxScale. It stores the rectangles that to_screen(), to_drawable() and
// on_screen() read, so a resized drawable needs a new layout. The static functions keep no state:
// start_scale() weighs an asked or desktop scale against fitting_scale(), and window_size() and
// place() turn a scale into a window.
WindowLayout WindowLayout::fit(int drawW, int drawH, int screenW, int screenH, double maxScale) {
    WindowLayout l;
    l.screenW_ = screenW;
    l.screenH_ = screenH;
    if (drawW <= 0 || drawH <= 0 || screenW <= 0 || screenH <= 0) return l;
    const int totalH = screenH + kHintHeight;
    l.scale_ = std::min({double(drawW) / screenW, double(drawH) / totalH, maxScale});
    const int w = std::max(1, int(std::lround(screenW * l.scale_)));
    const int h = std::max(1, int(std::lround(screenH * l.scale_)));
    const int hintH = std::max(1, int(std::lround(kHintHeight * l.scale_)));
    const int x = (drawW - w) / 2;
    // The two heights are rounded apart and can add up to one pixel more than drawH; -1 / 2 is 0,
    // so the screen still starts at row 0.
    const int y = (drawH - h - hintH) / 2;
    l.screen_ = {x, y, w, h};
    l.hint_ = {x, y + h, w, hintH};
    return l;
}

void WindowLayout::window_size(double scale, int screenW, int screenH, int& w, int& h) {
    w = std::max(1, int(std::lround(screenW * scale)));
    h = std::max(1, int(std::lround((screenH + kHintHeight) * scale)));
}

// The 0.9 margin applies to whichever axis is tighter: a 480x320 screen on 1920x1080 fits at 1080
// / 348 = 3.10, so a desktop scale of 3 gives 2.79. With the area unknown the desktop's scale is
// used uncut.
double WindowLayout::default_scale(int desktopW, int desktopH, int screenW, int screenH, double desktopScale) {
    const double desktop = desktopScale > 0 ? desktopScale : 1;
    const double fits = fitting_scale(desktopW, desktopH, screenW, screenH);
    if (fits <= 0) return desktop;
    return std::max(0.1, std::min(0.9 * fits, desktop));
}

double WindowLayout::start_scale(double asked, double desktopScale, int usableW, int usableH, int screenW, int screenH,
                                 bool& cut) {
    cut = false;
    if (asked <= 0) return default_scale(usableW, usableH, screenW, screenH, desktopScale);
    const double fits = fitting_scale(usableW, usableH, screenW, screenH);
    if (fits <= 0 || asked <= fits) return asked;
    cut = true;
    // The floor wins over the fit: an area that allows only 0.5 still gets 0.6, and the window is
    // then larger than the area.
    return std::max(fits, kMinScale);
}

double WindowLayout::fitting_scale(int usableW, int usableH, int screenW, int screenH) {
    if (usableW <= 0 || usableH <= 0 || screenW <= 0 || screenH <= 0) return 0;
    return std::min(double(usableH) / (screenH + kHintHeight), double(usableW) / screenW);
}

double WindowLayout::desktop_scale(const char* gdkScale, const char* resources) {
    if (gdkScale && *gdkScale) {
        char* end = nullptr;
        const long whole = std::strtol(gdkScale, &end, 10);
        // Only a whole number counts; "1.5" stops at the point and falls through to the resources.
        if (*end == '\0' && whole >= 1) return std::min(double(whole), kMaxScale);
    }
    // Resource lines are "name:<blanks>value"; the last setting wins, as in Xlib.
    double dpi = 0;
    for (const char* line = resources; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string_view text(line, end ? std::size_t(end - line) : std::strlen(line));
        constexpr std::string_view kName = "Xft.dpi:";
        if (text.substr(0, kName.size()) == kName) {
            // strtod needs a terminated string and skips newlines as blanks, so without the copy
            // an empty value would read on into the next line.
            const std::string value(text.substr(kName.size()));
            char* after = nullptr;
            const double d = std::strtod(value.c_str(), &after);
            if (after != value.c_str() && d > 0) dpi = d;
        }
        line = end ? end + 1 : nullptr;
    }
    if (dpi <= 0) return 1;
    return std::clamp(dpi / 96, kMinScale, kMaxScale);
}

void WindowLayout::place(int w, int h, const Rect& usable, int& x, int& y) {
    x = usable.x + std::max(0, (usable.w - w) / 2);
    y = usable.y + std::max(0, (usable.h - h) / 2);
}

void WindowLayout::to_screen(double px, double py, int& sx, int& sy) const {
    if (screen_.empty()) {
        sx = sy = -1;
        return;
    }
    // Through the rectangle's own extent so the last column maps to the last pixel.
    sx = int(std::floor((px - screen_.x) * screenW_ / screen_.w));
    // Floor, not truncation: with 320 rows shown in 480, one pixel above the screen gives -0.67,
    // which must become -1 and not row 0.
    sy = int(std::floor((py - screen_.y) * screenH_ / screen_.h));
}

void WindowLayout::to_drawable(int sx, int sy, int& px, int& py) const {
    px = screen_.x + int((sx + 0.5) * screen_.w / std::max(1, screenW_));
    py = screen_.y + int((sy + 0.5) * screen_.h / std::max(1, screenH_));
}

bool WindowLayout::on_screen(double px, double py) const {
    return px >= screen_.x && py >= screen_.y && px < screen_.x + screen_.w && py < screen_.y + screen_.h;
}

}  // namespace osp::rt
