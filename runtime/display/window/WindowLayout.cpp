#include "display/window/WindowLayout.h"

#include <algorithm>
#include <cmath>

namespace osp::rt {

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
    const int y = (drawH - h - hintH) / 2;
    l.screen_ = {x, y, w, h};
    l.hint_ = {x, y + h, w, hintH};
    return l;
}

void WindowLayout::window_size(double scale, int screenW, int screenH, int& w, int& h) {
    w = std::max(1, int(std::lround(screenW * scale)));
    h = std::max(1, int(std::lround((screenH + kHintHeight) * scale)));
}

double WindowLayout::default_scale(int desktopW, int desktopH, int screenW, int screenH) {
    if (desktopW <= 0 || desktopH <= 0) return 1;
    double s = 0.9 * desktopH / (screenH + kHintHeight);
    s = std::min(s, 0.9 * desktopW / screenW);
    return std::clamp(s, 0.1, 1.0);
}

void WindowLayout::to_screen(double px, double py, int& sx, int& sy) const {
    if (screen_.empty()) {
        sx = sy = -1;
        return;
    }
    // Through the rectangle's own extent so the last column maps to the last pixel.
    sx = int(std::floor((px - screen_.x) * screenW_ / screen_.w));
    sy = int(std::floor((py - screen_.y) * screenH_ / screen_.h));
}

void WindowLayout::to_drawable(int sx, int sy, int& px, int& py) const {
    px = screen_.x + int((sx + 0.5) * screen_.w / std::max(1, screenW_));
    py = screen_.y + int((sy + 0.5) * screen_.h / std::max(1, screenH_));
}

bool WindowLayout::on_screen(double px, double py) const {
    return px >= screen_.x && py >= screen_.y && px < screen_.x + screen_.w && py < screen_.y + screen_.h;
}

} // namespace osp::rt
