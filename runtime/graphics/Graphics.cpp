// Colours, bitmaps and canvases.
#include "controls/Impl.h"
#include "draw/Pixmap.h"
#include "lifecycle/Host.h"

using namespace Osp::Base;
using osp::rt::Access;
using osp::rt::Host;

namespace Osp::Graphics {

// Each literal is 0xAARRGGBB with alpha FF, so 0xFF0000FF is opaque blue.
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
    // Tested before anything changes, so a refused size leaves the bitmap's old picture and path
    // intact.
    if (size.width <= 0 || size.height <= 0 || size.width > 8192 || size.height > 8192) return E_INVALID_ARG;
    // Starting from a new Picture drops any palette indices; left in place, they would keep
    // indexed() true beside the new ARGB pixels.
    pImpl_->picture = osp::rt::Picture{};
    pImpl_->picture.width = size.width;
    pImpl_->picture.height = size.height;
    // Zero is fully transparent, so a new bitmap blends to nothing until pixels are set.
    pImpl_->picture.argb = osp::rt::Pixmap(size.width, size.height, 0);
    pImpl_->path.clear();
    return E_SUCCESS;
}

int Bitmap::GetWidth() const { return pImpl_->width(); }
int Bitmap::GetHeight() const { return pImpl_->height(); }
BitmapPixelFormat Bitmap::GetPixelFormat() const { return BITMAP_PIXEL_FORMAT_ARGB8888; }

Canvas::Canvas() : pImpl_(new osp::rt::CanvasImpl()) {}
Canvas::~Canvas() { delete pImpl_; }

// The screen the canvas may draw on: only while its control is on the
// current form (anything else is not shown).
static osp::rt::Pixmap* target(const osp::rt::CanvasImpl& c, Host*& rt) {
    // rt is set even when the result is null, which lets callers tell a missing host from a
    // control that is not shown.
    rt = Host::current();
    // ownerLife has to be tested before the walk below, because owner is a plain pointer that may
    // outlive its control.
    if (!rt || !c.owner || c.ownerLife.expired()) return nullptr;
    const Osp::Ui::Control* form = c.owner;
    while (form && Access::impl(*form)->kind != osp::rt::Kind::Form) form = Access::impl(*form)->parent;
    if (!form || form != rt->current_form()) return nullptr;
    return &rt->composer.screen();
}

result Canvas::DrawBitmap(const Rectangle& bounds, const Bitmap& bitmap) {
    Host* rt = nullptr;
    osp::rt::Pixmap* screen = target(*pImpl_, rt);
    // target() returns null for a dead owner and for a hidden one alike. Repeating its first tests
    // here makes the former an error, while the latter succeeds below without drawing.
    if (!rt || !pImpl_->owner || pImpl_->ownerLife.expired()) return E_INVALID_STATE;
    if (bounds.width < 0 || bounds.height < 0) return E_INVALID_ARG;
    auto* bi = Access::impl(bitmap);
    if (bi->picture.empty()) return E_INVALID_ARG;
    auto* ownerImpl = Access::impl(*pImpl_->owner);
    if (ownerImpl->kind == osp::rt::Kind::Form) {
        auto* fi = static_cast<osp::rt::FormImpl*>(ownerImpl);
        // Noted before the screen test, so a form's OnDraw records the path of its latest bitmap
        // even when that form is not the current one.
        if (fi->inOnDraw) fi->drawingPicture = bi->path;
    }
    if (!screen) return E_SUCCESS;
    const auto& a = pImpl_->area;
    // Bounds are relative to the canvas: with the area at (10, 50), bounds at (5, 5) land on
    // screen pixel (15, 55). The area is also the clip, so nothing spills outside it.
    const osp::rt::Rect to{a.x + bounds.x, a.y + bounds.y, bounds.width, bounds.height};
    if (rt->composer.drawing()) {
        rt->composer.note_picture(to);
        rt->composer.record_bitmap(to, a, bi->picture);
        return E_SUCCESS;
    }
    // Outside a composer drawing the pixels go straight to the screen, so the composer is told
    // first.
    rt->composer.screen_touched();
    osp::rt::draw_picture(*screen, to, bi->picture, a);
    return E_SUCCESS;
}

// A canvas fill: recorded during OnDraw, else drawn straight onto the screen.
static void fill(Host& rt, osp::rt::Pixmap& screen, const osp::rt::Rect& to, std::uint32_t argb,
                 const osp::rt::Rect& clip) {
    if (rt.composer.drawing()) {
        rt.composer.record_fill(to, clip, argb);
        return;
    }
    rt.composer.screen_touched();
    osp::rt::fill_rect(screen, to, argb, clip);
}

result Canvas::FillRectangle(const Color& colour, const Rectangle& bounds) {
    Host* rt = nullptr;
    osp::rt::Pixmap* screen = target(*pImpl_, rt);
    if (!rt || !pImpl_->owner || pImpl_->ownerLife.expired()) return E_INVALID_STATE;
    if (!screen) return E_SUCCESS;
    const auto& a = pImpl_->area;
    fill(*rt, *screen, {a.x + bounds.x, a.y + bounds.y, bounds.width, bounds.height}, colour.GetRGB32(), a);
    return E_SUCCESS;
}

result Canvas::Clear() {
    Host* rt = nullptr;
    osp::rt::Pixmap* screen = target(*pImpl_, rt);
    if (!rt || !pImpl_->owner || pImpl_->ownerLife.expired()) return E_INVALID_STATE;
    if (!screen) return E_SUCCESS;
    // White stands in for owners that are not forms; a form supplies its own background.
    std::uint32_t bg = 0xFFFFFFFFu;
    const auto* oi = Access::impl(*pImpl_->owner);
    if (oi->kind == osp::rt::Kind::Form) bg = static_cast<const osp::rt::FormImpl*>(oi)->background;
    fill(*rt, *screen, pImpl_->area, bg, pImpl_->area);
    return E_SUCCESS;
}

Rectangle Canvas::GetBounds() const {
    const auto& a = pImpl_->area;
    // The origin is always (0, 0) because the drawing calls add the area's offset themselves.
    return Rectangle(0, 0, a.w, a.h);
}

} // namespace Osp::Graphics
