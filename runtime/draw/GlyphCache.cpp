// SPDX-License-Identifier: MIT
#include "draw/GlyphCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace osp::rt {

namespace {

// Maps font files into memory, opens FreeType faces on them and turns code points into coverage
// bitmaps and line metrics, each kept in a map under an integer key. Opening runs from mapping to
// face to one trial glyph. A lookup clamps the size, searches its map, and only on a miss sets the
// face's size and asks FreeType. The faces read the mapped bytes as long as they live, so they
// must be freed before the mappings.
constexpr std::size_t kMaxGlyphs = 4096;

// The code point takes the low 32 bits, the size the bits from 32 and the weight bit 56, so bold
// 'A' at size 20 is 0x0100001400000041. Clamped sizes stay far below the weight bit.
std::uint64_t glyph_key(Weight w, int size, char32_t cp) {
    return (std::uint64_t(w == Weight::Bold) << 56) | (std::uint64_t(size) << 32) | cp;
}

int clamp_size(int size) { return std::clamp(size, GlyphCache::kMinSize, GlyphCache::kMaxSize); }

// The largest font file we map; CJK collections stay well below it.
constexpr std::size_t kMaxFontBytes = 256u << 20;

}  // namespace

// The file is opened by us, not by FreeType, so that a FIFO or a device
// named as the font is refused without waiting, and mapped as FreeType
// itself would map it.
bool GlyphCache::FontFile::map(const std::string& path, std::string& why) {
    struct stat st {};
    const int fd = open_regular_file(path.c_str(), kMaxFontBytes, st, &why);
    if (fd < 0) return false;
    // mmap refuses a length of zero with a bare "Invalid argument", so an empty file gets its own
    // reason here.
    if (st.st_size == 0) {
        ::close(fd);
        why = "an empty file";
        return false;
    }
    void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // Saved before close(), which may overwrite errno. The mapping itself outlives the descriptor.
    const int err = errno;
    ::close(fd);
    if (p == MAP_FAILED) {
        why = std::strerror(err);
        return false;
    }
    data = static_cast<const unsigned char*>(p);
    size = std::size_t(st.st_size);
    return true;
}

// Clearing data makes a second call do nothing: open_face unmaps on failure, and the destructor
// unmaps again.
void GlyphCache::FontFile::unmap() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
    data = nullptr;
    size = 0;
}

FT_Face GlyphCache::open_face(const std::string& path, FontFile& file, std::string& why) {
    if (!file.map(path, why)) return nullptr;
    FT_Face face = nullptr;
    // FreeType does not copy these bytes, so the mapping has to stay until FT_Done_Face. Index 0
    // takes the first face of a collection.
    if (const FT_Error e = FT_New_Memory_Face(library_, file.data, FT_Long(file.size), 0, &face); e != 0) {
        why = e == FT_Err_Unknown_File_Format ? "not a font file FreeType knows"
                                              : "FreeType cannot read it as a font (error " + std::to_string(e) + ")";
        file.unmap();
        return nullptr;
    }
    // A face whose outlines are cut off still opens; one glyph shows it.
    FT_Set_Pixel_Sizes(face, 0, 20);
    // A font without an 'x' yields index 0, its missing-glyph shape, which must load just the
    // same.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 'x'), FT_LOAD_DEFAULT) != 0) {
        FT_Done_Face(face);
        file.unmap();
        why = "FreeType cannot load its glyphs";
        return nullptr;
    }
    return face;
}

std::unique_ptr<GlyphCache> GlyphCache::open(const FontFiles& files, std::string* why) {
    std::unique_ptr<GlyphCache> cache(new GlyphCache);
    if (FT_Init_FreeType(&cache->library_) != 0) {
        // Kept null so that the destructor skips FT_Done_FreeType.
        cache->library_ = nullptr;
        if (why) *why = "FreeType could not be initialised";
        return nullptr;
    }
    std::string problem;
    cache->regular_ = cache->open_face(files.regular, cache->regularFile_, problem);
    if (!cache->regular_) {
        if (why) *why = files.regular + ": " + problem;
        return nullptr;
    }
    // A missing bold face is not worth failing for: bold text then uses the regular face.
    if (files.bold != files.regular) cache->bold_ = cache->open_face(files.bold, cache->boldFile_, problem);
    return cache;
}

// Faces go before the library, since FT_Done_FreeType frees any faces left and their pointers
// would then dangle.
GlyphCache::~GlyphCache() {
    if (bold_) FT_Done_Face(bold_);
    if (regular_) FT_Done_Face(regular_);
    if (library_) FT_Done_FreeType(library_);
}

FT_Face GlyphCache::face_for(Weight weight, int pixelSize) {
    // bold_ is null when both weights name one file or the bold one failed to open.
    FT_Face face = (weight == Weight::Bold && bold_) ? bold_ : regular_;
    // FT_Set_Pixel_Sizes is cheap when the size is unchanged, but skip it anyway.
    if (!face->size || face->size->metrics.y_ppem != pixelSize) FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    return face;
}

const Glyph& GlyphCache::glyph(Weight weight, int pixelSize, char32_t cp) {
    // Clamped before the key is built, so sizes 600 and 512 share one entry.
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
        // A space has no bitmap but keeps its advance. A glyph that fails to load stays all zero
        // and is cached too, so it is not tried again at each draw.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(bm.width);
            g.height = int(bm.rows);
            g.coverage.resize(std::size_t(g.width) * g.height);
            // A negative pitch stores the rows bottom-up.
            const std::ptrdiff_t pitch = std::abs(bm.pitch);
            for (int y = 0; y < g.height; ++y) {
                // With three rows and a negative pitch, y = 0 copies stored row 2.
                const int row = bm.pitch < 0 ? g.height - 1 - y : y;
                const unsigned char* src = bm.buffer + row * pitch;
                std::memcpy(g.coverage.data() + std::size_t(y) * g.width, src, std::size_t(g.width));
            }
        }
    }
    // Adding to an unordered_map leaves references to its elements valid, so earlier glyphs
    // survive this insertion.
    return glyphs_.emplace(key, std::move(g)).first->second;
}

FontMetrics GlyphCache::metrics(Weight weight, int pixelSize) {
    pixelSize = clamp_size(pixelSize);
    const std::uint32_t key = (std::uint32_t(weight == Weight::Bold) << 16) | std::uint32_t(pixelSize);
    if (auto it = metrics_.find(key); it != metrics_.end()) return it->second;
    FT_Face face = face_for(weight, pixelSize);
    FontMetrics m;
    // Rounds 26.6 units up to whole pixels: 1184 (18.5 pixels) gives 1247 >> 6 = 19. The descender
    // is normally negative, hence the absolute value below.
    m.ascent = int((face->size->metrics.ascender + 63) >> 6);
    m.descent = int((std::labs(face->size->metrics.descender) + 63) >> 6);
    return metrics_.emplace(key, m).first->second;
}

// Empties the whole map rather than choosing victims: 4096 glyphs stay, 4097 all go. Metrics are
// kept.
void GlyphCache::trim() {
    if (glyphs_.size() > kMaxGlyphs) glyphs_.clear();
}

}  // namespace osp::rt
