// SPDX-License-Identifier: MIT
// Osp::Graphics: geometry, colours, bitmaps and the canvas.
#pragma once

#include <osp/Base.h>
#include <cstdint>

namespace osp {
namespace rt {
// Declares plain value types for rectangles and colours, and two object classes, Bitmap and
// Canvas, that each keep their state behind one pointer to a type only named here. A Canvas takes
// the value types as arguments: a Rectangle says where to draw, and a Color or a Bitmap says what.
class BitmapImpl;
class CanvasImpl;
}  // namespace rt
}  // namespace osp

namespace Osp {
namespace Graphics {

class Rectangle {
public:
    Rectangle() = default;
    Rectangle(int x_, int y_, int width_, int height_) : x(x_), y(y_), width(width_), height(height_) {}
    // Position counts too, so two empty rectangles at different places are unequal.
    bool operator==(const Rectangle& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Rectangle& o) const { return !(*this == o); }
    // The right and bottom edges are outside: x = 10 with width 5 covers 10 to 14, and a zero
    // width or height contains nothing.
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A 32-bit colour, 0xAARRGGBB.
class Color {
public:
    Color() = default;
    // Explicit, so a plain integer does not turn into a colour unnoticed.
    explicit constexpr Color(std::uint32_t argb) : argb_(argb) {}
    // Opaque unless a is given: Color(0x12, 0x34, 0x56) is 0xFF123456. The channels are widened to
    // unsigned before shifting, since a promoted int could overflow at 24 bits.
    constexpr Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0xFF)
        : argb_((std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b) {}

    std::uint32_t GetRGB32() const { return argb_; }
    std::uint8_t GetAlpha() const { return std::uint8_t(argb_ >> 24); }
    // Alpha is compared too, so the same RGB at another opacity is a different colour.
    bool operator==(const Color& o) const { return argb_ == o.argb_; }
    bool operator!=(const Color& o) const { return argb_ != o.argb_; }

    // Color is still incomplete inside its own class, so these can only be declared here and need
    // a definition outside it.
    static const Color COLOR_BLACK;
    static const Color COLOR_BLUE;
    static const Color COLOR_CYAN;
    static const Color COLOR_GREEN;
    static const Color COLOR_GREY;
    static const Color COLOR_MAGENTA;
    static const Color COLOR_RED;
    static const Color COLOR_VIOLET;
    static const Color COLOR_WHITE;
    static const Color COLOR_YELLOW;

private:
    // A default colour is opaque black, not transparent.
    std::uint32_t argb_ = 0xFF000000u;
};

enum BitmapPixelFormat {
    BITMAP_PIXEL_FORMAT_MIN = 0,
    BITMAP_PIXEL_FORMAT_RGB565 = 1,
    BITMAP_PIXEL_FORMAT_ARGB8888 = 2,  // 32-bit ARGB
    BITMAP_PIXEL_FORMAT_R8G8B8A8 = 3,
    BITMAP_PIXEL_FORMAT_MAX = 4,
};

class Bitmap : public Osp::Base::Object {
public:
    Bitmap();
    ~Bitmap() override;

    // A transparent bitmap of the rectangle's size.
    Osp::Base::result Construct(const Rectangle& size);
    int GetWidth() const;
    int GetHeight() const;
    BitmapPixelFormat GetPixelFormat() const;

private:
    // A copy would leave two objects holding the same pImpl_ pointer.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::BitmapImpl* pImpl_;
};

// Draws on a control. Coordinates are relative to the control's own top-left.
class Canvas : public Osp::Base::Object {
public:
    Canvas();
    ~Canvas() override;

    // Scaled into the bounds, alpha-blended.
    Osp::Base::result DrawBitmap(const Rectangle& bounds, const Bitmap& bitmap);
    Osp::Base::result FillRectangle(const Color& colour, const Rectangle& bounds);
    Osp::Base::result Clear();
    Rectangle GetBounds() const;

private:
    // Not copyable, for the same reason as Bitmap.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    friend struct ::osp::rt::Access;
    ::osp::rt::CanvasImpl* pImpl_;
};

}  // namespace Graphics
}  // namespace Osp
