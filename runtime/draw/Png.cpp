// SPDX-License-Identifier: MIT
// PNG decoding with libpng's low-level reader. The whole file is read into
// memory first: one system call, a size check before any parsing, and a quick
// walk over the chunk headers that rejects hostile files (a huge image
// declared in a few bytes, thousands of ancillary chunks) before libpng
// allocates anything for them.
#include "draw/Png.h"

#include "base/RegularFile.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace osp::rt {

namespace {

// Deflate cannot expand better than about 1032:1; anything claiming more
// image than that from its IDAT bytes is truncated or forged.
constexpr std::uint64_t kMaxInflateRatio = 1100;

struct ErrorState {
    std::jmp_buf jump;
    char message[240] = {};
    char warning[120] = {};
};

// libpng often explains an error in the warning just before it ("Invalid
// IHDR data" follows "Image width exceeds user limit"); keep both.
[[noreturn]] void on_error(png_structp png, png_const_charp msg) {
    auto* e = static_cast<ErrorState*>(png_get_error_ptr(png));
    if (e->warning[0])
        std::snprintf(e->message, sizeof e->message, "%s (%s)", msg, e->warning);
    else
        std::snprintf(e->message, sizeof e->message, "%s", msg);
    std::longjmp(e->jump, 1);
}

void on_warning(png_structp png, png_const_charp msg) {
    auto* e = static_cast<ErrorState*>(png_get_error_ptr(png));
    std::snprintf(e->warning, sizeof e->warning, "%s", msg);
}

struct MemoryReader {
    const unsigned char* data;
    std::size_t size;
    std::size_t pos;
};

void read_memory(png_structp png, png_bytep out, std::size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->size - r->pos < n) png_error(png, "truncated data");
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct ChunkSummary {
    std::uint64_t idatBytes = 0;
    std::size_t ancillary = 0;
};

// Walks length/type/data/CRC records up to IEND (CRCs are libpng's job).
bool scan_chunks(const unsigned char* data, std::size_t size, const PngLimits& limits, ChunkSummary& sum,
                 std::string& why) {
    std::size_t pos = 8;
    while (true) {
        if (size - pos < 12) {
            why = "truncated data (no IEND chunk)";
            return false;
        }
        const std::uint32_t len = be32(data + pos);
        const unsigned char* type = data + pos + 4;
        if (len > 0x7FFFFFFFu || size - pos - 12 < len) {
            why = "truncated data (a chunk runs past the end)";
            return false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            sum.idatBytes += len;
        else if (type[0] & 0x20)
            ++sum.ancillary;
        if (std::memcmp(type, "IEND", 4) == 0) break;
        pos += 12 + std::size_t(len);
    }
    if (sum.ancillary > limits.maxChunkCache) {
        why = "too many ancillary chunks (" + std::to_string(sum.ancillary) + ", limit " +
              std::to_string(limits.maxChunkCache) + ")";
        return false;
    }
    return true;
}

void set_byte_order(png_structp png, bool hasAlpha) {
    // The output rows are read straight into 0xAARRGGBB words.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        if (hasAlpha)
            png_set_swap_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
}

// Palette images bypass libpng's expansion: the indices are kept as they are
// and widened, when needed, through a 256-entry table of ARGB.
void build_palette_table(png_structp png, png_infop info, std::uint32_t table[256]) {
    for (int i = 0; i < 256; ++i) table[i] = 0xFF000000u;
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != PNG_INFO_PLTE) png_error(png, "palette image without PLTE");
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
    for (int i = 0; i < count && i < 256; ++i) {
        const std::uint32_t a = i < alphaCount ? alpha[i] : 255u;
        table[i] = (a << 24) | (std::uint32_t(palette[i].red) << 16) | (std::uint32_t(palette[i].green) << 8) |
                   palette[i].blue;
    }
}

// All libpng calls live here, between the setjmp and the destroy; nothing
// with a destructor is created after the setjmp.
bool run_decode(const unsigned char* data, std::size_t size, const PngLimits& limits, const ChunkSummary& sum,
                Picture& img, ErrorState& err) {
    MemoryReader reader{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, on_error, on_warning);
    if (!png) {
        std::snprintf(err.message, sizeof err.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(err.message, sizeof err.message, "out of memory");
        return false;
    }
    if (setjmp(err.jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, &reader, read_memory);
    png_set_user_limits(png, limits.maxWidth, limits.maxHeight);
    png_set_chunk_cache_max(png, limits.maxChunkCache);
    png_set_chunk_malloc_max(png, limits.maxChunkMalloc);
    // Text, colour profiles and the like are never used; skipping them saves
    // inflating them. IHDR, PLTE, tRNS, IDAT and IEND are still handled.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Each chunk's CRC already guards the compressed bytes; zlib's second
    // checksum costs a tenth of the decode and adds nothing against damage.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // A CRC error anywhere means the file is damaged; do not guess which parts are sound.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (w > limits.maxWidth || h > limits.maxHeight || std::uint64_t(w) * h > limits.maxPixels) {
        std::snprintf(err.message, sizeof err.message, "image is %ux%u pixels, over the limit", unsigned(w),
                      unsigned(h));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const std::uint64_t rawBytes = std::uint64_t(h) * (1 + png_get_rowbytes(png, info));
    if (rawBytes > (sum.idatBytes + 64) * kMaxInflateRatio) {
        std::snprintf(err.message, sizeof err.message, "image data too short for %ux%u pixels", unsigned(w),
                      unsigned(h));
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    const bool viaTable = colorType == PNG_COLOR_TYPE_PALETTE && !interlaced;
    if (viaTable) {
        build_palette_table(png, info, img.palette.data());
        if (depth < 8) png_set_packing(png);
    } else {
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (trns) png_set_tRNS_to_alpha(png);
        if (depth == 16) png_set_scale_16(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        set_byte_order(png, trns || (colorType & PNG_COLOR_MASK_ALPHA));
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(w) * (viaTable ? 1 : 4)) png_error(png, "unexpected row layout");

    bool allocated = true;
    try {
        if (viaTable)
            img.indices.resize(std::size_t(w) * h);
        else
            img.argb.pixels.resize(std::size_t(w) * h);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) png_error(png, "out of memory");
    img.width = int(w);
    img.height = int(h);
    if (!viaTable) {
        img.argb.width = img.width;
        img.argb.height = img.height;
    }

    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            png_bytep row = viaTable ? img.indices.data() + std::size_t(y) * w
                                     : reinterpret_cast<png_bytep>(img.argb.pixels.data() + std::size_t(y) * w);
            png_read_row(png, row, nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool fail(std::string* why, const std::string& message, Picture& out) {
    out = Picture{};
    if (why) *why = message;
    return false;
}

}  // namespace

void Picture::widen() {
    if (!indexed()) return;
    Pixmap wide(width, height);
    for (int y = 0; y < height; ++y)
        widen_indices(wide.pixels.data() + std::size_t(y) * width, indices.data() + std::size_t(y) * width,
                      std::size_t(width), palette.data());
    argb = std::move(wide);
    std::vector<std::uint8_t>().swap(indices);
}

void draw_picture(Pixmap& dst, const Rect& to, const Picture& picture, const Rect& clip) {
    if (!picture.indexed()) {
        blit_scaled(dst, to, picture.argb, clip);
    } else if (to.w == picture.width && to.h == picture.height) {
        blit_indexed(dst, to.x, to.y, picture.indices.data(), picture.width, picture.height, picture.palette.data(),
                     clip);
    } else {
        // Scaled: widened for this drawing only, the picture stays as it is.
        Picture wide = picture;
        wide.widen();
        blit_scaled(dst, to, wide.argb, clip);
    }
}

bool decode_png_memory(const unsigned char* data, std::size_t size, Picture& out, std::string* why,
                       const PngLimits& limits) {
    out = Picture{};
    if (!data || size == 0) return fail(why, "empty data", out);
    if (size > limits.maxFileBytes) return fail(why, "data is " + std::to_string(size) + " bytes, over the limit", out);
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return fail(why, "not a PNG file", out);
    ChunkSummary sum;
    std::string scanWhy;
    if (!scan_chunks(data, size, limits, sum, scanWhy)) return fail(why, scanWhy, out);

    ErrorState err;
    Picture img;
    if (!run_decode(data, size, limits, sum, img, err)) return fail(why, err.message, out);
    out = std::move(img);
    return true;
}

bool decode_png_file(const std::string& path, Picture& out, std::string* why, const PngLimits& limits) {
    out = Picture{};
    // A FIFO or a device in the picture's place is refused, never waited on.
    struct stat st {};
    std::string problem;
    const int fd = open_regular_file(path.c_str(), limits.maxFileBytes, st, &problem);
    if (fd < 0) {
        if (errno == EFBIG)
            problem = "file is " + std::to_string(st.st_size) + " bytes, over the limit of " +
                      std::to_string(limits.maxFileBytes);
        return fail(why, path + ": " + problem, out);
    }
    // A file that shrank while read shows as truncated.
    const std::vector<unsigned char> bytes = read_open_file(fd, std::size_t(st.st_size));
    ::close(fd);
    std::string inner;
    if (!decode_png_memory(bytes.data(), bytes.size(), out, &inner, limits)) return fail(why, path + ": " + inner, out);
    return true;
}

namespace {

// The ARGB form of a decode that succeeded (or an empty Pixmap).
bool as_argb(bool ok, Picture& picture, Pixmap& out) {
    picture.widen();
    out = ok ? std::move(picture.argb) : Pixmap{};
    return ok;
}

}  // namespace

bool decode_png_memory(const unsigned char* data, std::size_t size, Pixmap& out, std::string* why,
                       const PngLimits& limits) {
    Picture picture;
    return as_argb(decode_png_memory(data, size, picture, why, limits), picture, out);
}

bool decode_png_file(const std::string& path, Pixmap& out, std::string* why, const PngLimits& limits) {
    Picture picture;
    return as_argb(decode_png_file(path, picture, why, limits), picture, out);
}

}  // namespace osp::rt
