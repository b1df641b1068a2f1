// SPDX-License-Identifier: MIT
// Colours, bitmaps and canvases.
#include "base/Access.h"
#include "draw/Bitmap.h"
#include "draw/Canvas.h"

using namespace Osp::Base;
using osp::rt::Access;

namespace Osp::Graphics {

// Backs the public colours, bitmaps and canvases with the runtime's own objects. A bitmap holds a
// shared picture; a canvas moves coordinates by its area's origin and passes the work to its
// target, with that area as the clip. Drawing calls fail with E_INVALID_STATE while there is no
// usable target.
const Color Color::COLOR_BLACK(0xFF000000u);
const Color Color::COLOR_BLUE(0xFF0000FFu);
const Color Color::COLOR_CYAN(0xFF00FFFFu);
const Color Color::COLOR_GREEN(0xFF00FF00u);
const Color Color::COLOR_GREY(0xFFA0A0A0u);
const Color Color::COLOR_MAGENTA(0xFFFF00FFu);
const Color Color::COLOR_RED(0xFFFF0000u);
const Color Color::COLOR_VIOLET(0xFF9400D3u);
const Color Color::COLOR_WHITE(0xFFFFFFFFu);
const Color Color::COLOR_YELLOW(0xFFFFFF00u);

Bitmap::Bitmap() : pImpl_(new osp::rt::BitmapImpl()) {}
Bitmap::~Bitmap() { delete pImpl_; }

result Bitmap::Construct(const Rectangle& size) {
    // Checked before anything changes, so a refused size leaves the old picture in place. The
    // largest, 8192 by 8192 at four bytes a pixel, takes 256 MiB.
    if (size.width <= 0 || size.height <= 0 || size.width > 8192 || size.height > 8192) return E_INVALID_ARG;
    auto picture = std::make_shared<osp::rt::Picture>();
    picture->width = size.width;
    picture->height = size.height;
    picture->argb = osp::rt::Pixmap(size.width, size.height, 0);
    // Replaces the pointer, not the pixels: whoever shares the former picture still sees it
    // unchanged.
    pImpl_->picture = std::move(picture);
    pImpl_->path.clear();
    return E_SUCCESS;
}

int Bitmap::GetWidth() const { return pImpl_->width(); }
int Bitmap::GetHeight() const { return pImpl_->height(); }
BitmapPixelFormat Bitmap::GetPixelFormat() const { return BITMAP_PIXEL_FORMAT_ARGB8888; }

Canvas::Canvas() : pImpl_(new osp::rt::CanvasImpl()) {}
Canvas::~Canvas() { delete pImpl_; }

result Canvas::DrawBitmap(const Rectangle& bounds, const Bitmap& bitmap) {
    if (!pImpl_->target || !pImpl_->target->usable()) return E_INVALID_STATE;
    if (bounds.width < 0 || bounds.height < 0) return E_INVALID_ARG;
    const osp::rt::BitmapImpl* bi = Access::impl(bitmap);
    // A bitmap neither constructed nor decoded has no picture to draw.
    if (bi->empty()) return E_INVALID_ARG;
    const auto& a = pImpl_->area;
    // With the area at (10, 50), bounds at (5, 7) land at (15, 57) on the screen.
    pImpl_->target->draw({a.x + bounds.x, a.y + bounds.y, bounds.width, bounds.height}, *bi, a);
    return E_SUCCESS;
}

result Canvas::FillRectangle(const Color& colour, const Rectangle& bounds) {
    if (!pImpl_->target || !pImpl_->target->usable()) return E_INVALID_STATE;
    const auto& a = pImpl_->area;
    pImpl_->target->fill({a.x + bounds.x, a.y + bounds.y, bounds.width, bounds.height}, colour.GetRGB32(), a);
    return E_SUCCESS;
}

result Canvas::Clear() {
    if (!pImpl_->target || !pImpl_->target->usable()) return E_INVALID_STATE;
    pImpl_->target->fill(pImpl_->area, pImpl_->target->background(), pImpl_->area);
    return E_SUCCESS;
}

Rectangle Canvas::GetBounds() const {
    const auto& a = pImpl_->area;
    // The origin is (0, 0) because drawing calls take positions relative to the area.
    return Rectangle(0, 0, a.w, a.h);
}

}  // namespace Osp::Graphics
