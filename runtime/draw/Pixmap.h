// SPDX-License-Identifier: MIT
// A block of 32-bit 0xAARRGGBB pixels (not premultiplied) and the primitives
// the composer draws with. Every primitive clips to the pixmap and to `clip`.
#pragma once

#include <cstdint>
#include <vector>

namespace osp::rt {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    Rect intersect(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // row-major, stride == width

    Pixmap() = default;
    Pixmap(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    Rect bounds() const { return {0, 0, width, height}; }
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// Blends argb over the rectangle (plain store when alpha is 255).
void fill_rect(Pixmap& dst, const Rect& r, std::uint32_t argb, const Rect& clip);
// Draws src scaled into dstRect, alpha-blended over dst. 1:1 copies take a fast path.
void blit_scaled(Pixmap& dst, const Rect& dstRect, const Pixmap& src, const Rect& clip);
// Widens w palette indices to ARGB through palette.
void widen_indices(std::uint32_t* row, const std::uint8_t* indices, std::size_t w, const std::uint32_t palette[256]);
// Draws a palette picture 1:1 with its top left at (x, y), alpha-blended
// over dst, as blit_scaled would draw its widened pixels.
void blit_indexed(Pixmap& dst, int x, int y, const std::uint8_t* indices, int width, int height,
                  const std::uint32_t palette[256], const Rect& clip);
// A filled rectangle with rounded corners (antialiased edges).
void fill_round_rect(Pixmap& dst, const Rect& r, int radius, std::uint32_t argb, const Rect& clip);
// A filled circle (antialiased), for radio marks.
void fill_circle(Pixmap& dst, int cx, int cy, int radius, std::uint32_t argb, const Rect& clip);

struct PointF {
    float x = 0, y = 0;
};
// A filled polygon (even-odd, antialiased by 4x4 samples a pixel), for
// small marks such as the tray icon's charging bolt.
void fill_polygon(Pixmap& dst, const std::vector<PointF>& points, std::uint32_t argb, const Rect& clip);

}  // namespace osp::rt
