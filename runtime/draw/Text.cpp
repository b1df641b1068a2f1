// SPDX-License-Identifier: MIT
// Text drawing: one lazily opened glyph cache for the whole (single-threaded)
// runtime. Text wider than its box is drawn from the box's left edge and cut
// at its right edge, whatever the alignment, so its start stays readable; no
// ellipsis is added.
#include "draw/Text.h"

#include "draw/Blend.h"
#include "draw/FontLocator.h"
#include "draw/GlyphCache.h"
#include "draw/Utf8.h"

#include <cstdio>
#include <memory>

namespace osp::rt {

namespace {

struct TextState {
    std::unique_ptr<GlyphCache> cache;
    bool tried = false;
};

TextState& state() {
    static TextState s;
    return s;
}

// OSP_FONT's file when FreeType takes it, else DejaVu Sans; one line says
// so when OSP_FONT could not be used, or when there is no font at all.
std::unique_ptr<GlyphCache> open_fonts() {
    const std::string requested = requested_font();
    std::string refused;
    if (!requested.empty()) {
        if (auto cache = GlyphCache::open({requested, requested}, &refused)) return cache;
    }
    const FontFiles dejavu = locate_dejavu();
    std::string why;
    auto cache = GlyphCache::open(dejavu, &why);
    if (!refused.empty() && cache)
        std::fprintf(stderr, "osp: cannot use OSP_FONT=%s; using DejaVu Sans (%s)\n", refused.c_str(),
                     dejavu.regular.c_str());
    else if (!refused.empty())
        std::fprintf(stderr, "osp: cannot use OSP_FONT=%s, nor DejaVu Sans (%s); no text will be drawn\n",
                     refused.c_str(), why.c_str());
    else if (!cache)
        std::fprintf(stderr, "osp: no text will be drawn: %s (set OSP_FONT to a TrueType file)\n", why.c_str());
    return cache;
}

// Opens the font on first use; a failure is reported once and not retried
// until text_shutdown().
GlyphCache* cache() {
    TextState& s = state();
    if (!s.tried) {
        s.tried = true;
        s.cache = open_fonts();
    }
    if (s.cache) s.cache->trim();
    return s.cache.get();
}

long advance_of(GlyphCache& c, std::string_view utf8, const TextStyle& style) {
    long pen = 0;
    for (std::size_t pos = 0; pos < utf8.size();)
        pen += c.glyph(style.weight, style.pixelSize, utf8_next(utf8, pos)).advance;
    return pen;
}

void draw_glyph(Pixmap& dst, const Glyph& g, int gx, int gy, std::uint32_t argb, const Rect& area) {
    const Rect r = Rect{gx, gy, g.width, g.height}.intersect(area);
    if (r.empty()) return;
    const std::uint32_t a = argb >> 24;
    for (int y = r.y; y < r.y + r.h; ++y) {
        const std::uint8_t* cov = g.coverage.data() + std::size_t(y - gy) * g.width + (r.x - gx);
        std::uint32_t* d = dst.pixels.data() + std::size_t(y) * dst.width + r.x;
        for (int i = 0; i < r.w; ++i) {
            if (cov[i] != 0) d[i] = blend_over(d[i], argb, div255(cov[i] * a));
        }
    }
}

}  // namespace

int text_width(std::string_view utf8, const TextStyle& style) {
    GlyphCache* c = cache();
    if (!c || style.pixelSize <= 0) return 0;
    return int((advance_of(*c, utf8, style) + 32) >> 6);
}

int text_ascent(const TextStyle& style) {
    GlyphCache* c = cache();
    return c && style.pixelSize > 0 ? c->metrics(style.weight, style.pixelSize).ascent : 0;
}

int text_descent(const TextStyle& style) {
    GlyphCache* c = cache();
    return c && style.pixelSize > 0 ? c->metrics(style.weight, style.pixelSize).descent : 0;
}

bool draw_text(Pixmap& dst, const Rect& box, std::string_view utf8, const TextStyle& style, Align align,
               const Rect& clip) {
    GlyphCache* c = cache();
    if (!c) return false;
    const Rect area = box.intersect(clip).intersect(dst.bounds());
    if (area.empty() || style.pixelSize <= 0 || (style.argb >> 24) == 0) return true;

    const int width = int((advance_of(*c, utf8, style) + 32) >> 6);
    int x = box.x;
    if (width <= box.w) {
        if (align == Align::Center)
            x += (box.w - width) / 2;
        else if (align == Align::Right)
            x += box.w - width;
    }
    const FontMetrics m = c->metrics(style.weight, style.pixelSize);
    const int baseline = box.y + (box.h - (m.ascent + m.descent)) / 2 + m.ascent;

    long pen = long(x) << 6;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Glyph& g = c->glyph(style.weight, style.pixelSize, utf8_next(utf8, pos));
        const int gx = int((pen + 32) >> 6) + g.left;
        draw_glyph(dst, g, gx, baseline - g.top, style.argb, area);
        pen += g.advance;
    }
    return true;
}

bool text_available() { return cache() != nullptr; }

void text_shutdown() {
    TextState& s = state();
    s.cache.reset();
    s.tried = false;
}

}  // namespace osp::rt
