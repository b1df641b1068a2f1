// SPDX-License-Identifier: MIT
#include "draw/Surface.h"

#include <algorithm>
#include <cmath>

namespace osp::rt {

void Surface::draw_also_at(double scale) {
    scale_ = scale > 0 ? scale : 1;
    if (scale_ == 1) {
        drawn_ = Pixmap{};
        return;
    }
    const Rect size = scaled(screen_.bounds(), scale_);
    drawn_ = Pixmap(size.w, size.h, 0xFF000000u);
}

void Surface::release() {
    if (screen_.width == 0) return;
    width_ = screen_.width;
    height_ = screen_.height;
    screen_ = Pixmap{};
    drawn_ = Pixmap{};
    scale_ = 1;
}

void Surface::restore() {
    if (!released()) return;
    screen_ = Pixmap(width_, height_, 0xFF000000u);
}

Rect Surface::scaled(const Rect& r, double scale) {
    const int x0 = int(std::lround(r.x * scale)), y0 = int(std::lround(r.y * scale));
    const int x1 = int(std::lround((double(r.x) + r.w) * scale)), y1 = int(std::lround((double(r.y) + r.h) * scale));
    return {x0, y0, x1 - x0, y1 - y0};
}

void Surface::fill(const Rect& r, std::uint32_t argb, const Rect& clip) {
    fill_rect(screen_, r, argb, clip);
    if (scale_ != 1) fill_rect(drawn_, scaled(r, scale_), argb, scaled(clip, scale_));
}

void Surface::hairline(const Rect& r, std::uint32_t argb, const Rect& clip) {
    fill_rect(screen_, r, argb, clip);
    if (scale_ == 1) return;
    Rect at = scaled(r, scale_);
    // Rounded to nothing below 1x, it takes the drawn pixel just above the
    // edge it rounded to: a row's bottom line stays in its row, and which
    // pixel does not depend on the clip (a partial redraw draws the same).
    if (!r.empty() && at.h == 0) at = {at.x, at.y - 1, at.w, 1};
    fill_rect(drawn_, at, argb, scaled(clip, scale_));
}

void Surface::round_rect(const Rect& r, int radius, std::uint32_t argb, const Rect& clip) {
    fill_round_rect(screen_, r, radius, argb, clip);
    if (scale_ != 1)
        fill_round_rect(drawn_, scaled(r, scale_), int(std::lround(radius * scale_)), argb, scaled(clip, scale_));
}

void Surface::circle(int cx, int cy, int radius, std::uint32_t argb, const Rect& clip) {
    fill_circle(screen_, cx, cy, radius, argb, clip);
    if (scale_ != 1)
        fill_circle(drawn_, int(std::lround(cx * scale_)), int(std::lround(cy * scale_)),
                    int(std::lround(radius * scale_)), argb, scaled(clip, scale_));
}

void Surface::picture(const Rect& to, const Picture& picture, const Rect& clip) {
    draw_picture(screen_, to, picture, clip);
    // Scaled from the picture itself, not from the screen's copy of it.
    if (scale_ != 1) draw_picture(drawn_, scaled(to, scale_), picture, scaled(clip, scale_));
}

bool Surface::text(const Rect& box, std::string_view utf8, const TextStyle& style, Align align, const Rect& clip) {
    return text(box, utf8, style, align, clip, scale_ == 1 ? style.pixelSize : drawn_size(utf8, style, box.w));
}

bool Surface::text(const Rect& box, std::string_view utf8, const TextStyle& style, Align align, const Rect& clip,
                   int drawnSize) {
    const bool ok = draw_text(screen_, box, utf8, style, align, clip);
    if (scale_ == 1 || !ok) return ok;
    TextStyle big = style;
    big.pixelSize = std::max(1, drawnSize);
    draw_text(drawn_, scaled(box, scale_), utf8, big, align, scaled(clip, scale_));
    return ok;
}

int Surface::drawn_size(std::string_view widest, const TextStyle& style, int boxW) const {
    TextStyle big = style;
    big.pixelSize = std::max(1, int(std::lround(style.pixelSize * scale_)));
    if (scale_ == 1) return big.pixelSize;
    const int atW = scaled({0, 0, boxW, 1}, scale_).w;
    // Hinting at the larger size may widen a text that just fitted.
    if (text_width(widest, style) <= boxW)
        for (int tries = 0; tries < 4 && big.pixelSize > 1 && text_width(widest, big) > atW; ++tries) --big.pixelSize;
    return big.pixelSize;
}

}  // namespace osp::rt
