#include "draw/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace osp::rt {

namespace {

constexpr std::size_t kMaxGlyphs = 4096;

std::uint64_t glyph_key(Weight w, int size, char32_t cp) {
    return (std::uint64_t(w == Weight::Bold) << 56) | (std::uint64_t(size) << 32) | cp;
}

int clamp_size(int size) { return std::clamp(size, GlyphCache::kMinSize, GlyphCache::kMaxSize); }

} // namespace

std::unique_ptr<GlyphCache> GlyphCache::open(const FontFiles& files, std::string* why) {
    std::unique_ptr<GlyphCache> cache(new GlyphCache);
    if (FT_Init_FreeType(&cache->library_) != 0) {
        cache->library_ = nullptr;
        if (why) *why = "FreeType could not be initialised";
        return nullptr;
    }
    if (FT_New_Face(cache->library_, files.regular.c_str(), 0, &cache->regular_) != 0) {
        cache->regular_ = nullptr;
        if (why) *why = "cannot open font " + files.regular + " (set OSP_FONT to a TrueType file)";
        return nullptr;
    }
    // A missing bold face is not worth failing for: bold text then uses the regular face.
    if (files.bold == files.regular || FT_New_Face(cache->library_, files.bold.c_str(), 0, &cache->bold_) != 0)
        cache->bold_ = nullptr;
    return cache;
}

GlyphCache::~GlyphCache() {
    if (bold_) FT_Done_Face(bold_);
    if (regular_) FT_Done_Face(regular_);
    if (library_) FT_Done_FreeType(library_);
}

FT_Face GlyphCache::face_for(Weight weight, int pixelSize) {
    FT_Face face = (weight == Weight::Bold && bold_) ? bold_ : regular_;
    // FT_Set_Pixel_Sizes is cheap when the size is unchanged, but skip it anyway.
    if (!face->size || face->size->metrics.y_ppem != pixelSize) FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    return face;
}

const Glyph& GlyphCache::glyph(Weight weight, int pixelSize, char32_t cp) {
    pixelSize = clamp_size(pixelSize);
    const std::uint64_t key = glyph_key(weight, pixelSize, cp);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

    Glyph g;
    FT_Face face = face_for(weight, pixelSize);
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(cp));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.advance = slot->advance.x;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.height = int(bm.rows);
            g.coverage.resize(std::size_t(g.width) * g.height);
            // A negative pitch stores the rows bottom-up.
            const std::ptrdiff_t pitch = std::abs(bm.pitch);
            for (int y = 0; y < g.height; ++y) {
                const int row = bm.pitch < 0 ? g.height - 1 - y : y;
                const unsigned char* src = bm.buffer + row * pitch;
                std::memcpy(g.coverage.data() + std::size_t(y) * g.width, src, std::size_t(g.width));
            }
        }
    }
    return glyphs_.emplace(key, std::move(g)).first->second;
}

FontMetrics GlyphCache::metrics(Weight weight, int pixelSize) {
    pixelSize = clamp_size(pixelSize);
    const std::uint32_t key = (std::uint32_t(weight == Weight::Bold) << 16) | std::uint32_t(pixelSize);
    if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
    FT_Face face = face_for(weight, pixelSize);
    FontMetrics m;
    m.ascent = int((face->size->metrics.ascender + 63) >> 6);
    m.descent = int((std::labs(face->size->metrics.descender) + 63) >> 6);
    return metrics_.emplace(key, m).first->second;
}

void GlyphCache::trim() {
    if (glyphs_.size() > kMaxGlyphs) glyphs_.clear();
}

} // namespace osp::rt
