// SPDX-License-Identifier: MIT
// The FreeType faces for both weights and the glyphs rendered from them, kept
// as 8-bit coverage so that each (weight, size, code point) is rendered once.
#pragma once

#include "draw/FontLocator.h"
#include "draw/Text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace osp::rt {

struct Glyph {
    int left = 0;  // from the pen position to the bitmap's left edge
    int top = 0;   // from the baseline up to the bitmap's top edge
    int width = 0;
    int height = 0;
    long advance = 0;                    // 26.6 fixed point
    std::vector<std::uint8_t> coverage;  // width * height, row-major
};

struct FontMetrics {
    int ascent = 0;
    int descent = 0;  // positive, below the baseline
};

class GlyphCache {
public:
    // Opens the fonts; null with why ("PATH: reason") when the regular one
    // cannot be used: not a regular file, or not a face FreeType can load.
    static std::unique_ptr<GlyphCache> open(const FontFiles& files, std::string* why);
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The glyph stays valid until the next trim().
    const Glyph& glyph(Weight weight, int pixelSize, char32_t cp);
    FontMetrics metrics(Weight weight, int pixelSize);
    // Drops every glyph once the cache has grown past its bound; called only
    // between draws, so no glyph reference is held across it.
    void trim();
    std::size_t size() const { return glyphs_.size(); }

    // Sizes are clamped to this range so that a bad style cannot ask for
    // glyph bitmaps of gigabytes.
    static constexpr int kMinSize = 1;
    static constexpr int kMaxSize = 512;

private:
    // A font file mapped into memory for as long as its face lives.
    struct FontFile {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        bool map(const std::string& path, std::string& why);
        void unmap();
        FontFile() = default;
        FontFile(const FontFile&) = delete;
        FontFile& operator=(const FontFile&) = delete;
        ~FontFile() { unmap(); }
    };

    GlyphCache() = default;
    FT_Face face_for(Weight weight, int pixelSize);
    FT_Face open_face(const std::string& path, FontFile& file, std::string& why);

    FontFile regularFile_, boldFile_;  // unmapped after ~GlyphCache has freed the faces
    FT_Library library_ = nullptr;
    FT_Face regular_ = nullptr;
    FT_Face bold_ = nullptr;  // == regular_ when only one file is in use
    std::unordered_map<std::uint64_t, Glyph> glyphs_;
    std::unordered_map<std::uint32_t, FontMetrics> metrics_;
};

}  // namespace osp::rt
