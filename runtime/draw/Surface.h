// SPDX-License-Identifier: MIT
// What the composer and the controls draw on: the screen at its own size
// and, when a display shows it larger or smaller, the same screen drawn a
// second time at that size. Each call is made at screen pixels; the second
// drawing scales the shapes and renders text at the scaled size, so a 1.5x
// window shows text as sharp as at 1x instead of a resampled frame.
#pragma once

#include "draw/Pixmap.h"
#include "draw/Png.h"
#include "draw/Text.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace osp::rt {

class Surface {
public:
    explicit Surface(Pixmap screen) : screen_(std::move(screen)) {}

    Pixmap& screen() { return screen_; }
    const Pixmap& screen() const { return screen_; }
    // Draws everything again on a copy scale times the screen's size
    // (drawable pixels a screen pixel), black until drawn; 1 stops that.
    void draw_also_at(double scale);
    const Pixmap* drawn() const { return scale_ != 1 ? &drawn_ : nullptr; }
    double scale() const { return scale_; }

    // A rectangle at screen pixels as the drawable pixels it covers; edges
    // that meet at screen pixels meet there too.
    static Rect scaled(const Rect& r, double scale);

    // While nobody can see the screen (a window put away in the tray) its
    // pixels are handed back; restore() takes the screen again, black, and
    // the drawn copy comes back with the next draw_also_at(). Drawing in
    // between draws nothing.
    void release();
    void restore();
    bool released() const { return screen_.width == 0 && width_ > 0; }

    void fill(const Rect& r, std::uint32_t argb, const Rect& clip);
    // A horizontal line that stays at least one drawn pixel high at any
    // scale (where fill() lets a pixel-high band round to nothing, as the
    // rows of a gradient must).
    void hairline(const Rect& r, std::uint32_t argb, const Rect& clip);
    void round_rect(const Rect& r, int radius, std::uint32_t argb, const Rect& clip);
    void circle(int cx, int cy, int radius, std::uint32_t argb, const Rect& clip);
    void picture(const Rect& to, const Picture& picture, const Rect& clip);
    // As draw_text; the drawn copy's text is fitted to its box again should
    // the larger size come out a pixel too wide.
    bool text(const Rect& box, std::string_view utf8, const TextStyle& style, Align align, const Rect& clip);
    // The same with the drawn copy's pixel size given, for texts that must
    // share one size there (a list's column), from drawn_size().
    bool text(const Rect& box, std::string_view utf8, const TextStyle& style, Align align, const Rect& clip,
              int drawnSize);
    // The pixel size the drawn copy gives a text that fits a box boxW wide
    // at style: the scaled size, smaller while `widest` (the text, or the
    // widest of the texts that share the size) would run past the scaled box.
    int drawn_size(std::string_view widest, const TextStyle& style, int boxW) const;

private:
    Pixmap screen_;
    Pixmap drawn_;
    double scale_ = 1;
    int width_ = 0, height_ = 0;  // the screen's size, kept while released
};

}  // namespace osp::rt
