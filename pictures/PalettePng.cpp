// SPDX-License-Identifier: MIT
#include "PalettePng.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Writes an image through libpng, choosing the indexed or RGBA form by the number of distinct
// colours. write() opens the file, collects the colours with paletteOf(), packs all rows in memory
// and only then hands them to libpng. The File guard closes the stream on every return, while the
// libpng structs have to be destroyed by hand on each path.
struct File {
    std::FILE* f;
    ~File() {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};

// Translucent entries first, so tRNS only needs to cover them.
std::vector<std::uint32_t> paletteOf(const RgbaImage& image) {
    // Sorting puts equal colours side by side, which std::unique needs to drop all the repeats.
    std::vector<std::uint32_t> colours(image.pixels);
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    std::stable_sort(colours.begin(), colours.end(),
                     [](std::uint32_t a, std::uint32_t b) { return (a >> 24) < (b >> 24); });
    return colours;
}

}  // namespace

bool PalettePng::write(const std::string& path, const RgbaImage& image, std::string* why) {
    File file{std::fopen(path.c_str(), "wb")};
    if (file.f == nullptr) {
        if (why != nullptr) {
            *why = path + ": " + std::strerror(errno);
        }
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        if (why != nullptr) {
            *why = path + ": out of memory";
        }
        return false;
    }

    const std::vector<std::uint32_t> palette = paletteOf(image);
    // An index is one byte, 0 to 255, so exactly 256 colours still fit.
    const bool indexed = palette.size() <= 256;
    std::vector<png_byte> rows;
    std::size_t stride = 0;
    if (indexed) {
        std::unordered_map<std::uint32_t, png_byte> index;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            index.emplace(palette[i], png_byte(i));
        }
        stride = std::size_t(image.width);
        rows.resize(stride * image.height);
        // rows is sized from width and height but filled by pixel count, so pixels must not hold
        // more than width * height entries.
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            rows[i] = index[image.pixels[i]];
        }
    } else {
        stride = std::size_t(image.width) * 4;
        rows.resize(stride * image.height);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            std::uint32_t c = image.pixels[i];
            // The bytes go out in R, G, B, A order: 0x80FF0010 becomes FF 00 10 80.
            rows[i * 4 + 0] = png_byte(c >> 16);
            rows[i * 4 + 1] = png_byte(c >> 8);
            rows[i * 4 + 2] = png_byte(c);
            rows[i * 4 + 3] = png_byte(c >> 24);
        }
    }
    std::vector<png_bytep> rowPointers(image.height);
    for (int y = 0; y < image.height; ++y) {
        rowPointers[y] = rows.data() + stride * y;
    }

    // With the default error handler libpng reports a failure by jumping back here, where setjmp
    // then returns non-zero. It has to be set before the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (why != nullptr) {
            *why = path + ": could not write the PNG data";
        }
        return false;
    }
    png_init_io(png, file.f);
    png_set_compression_level(png, 9);
    if (indexed) {
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        std::vector<png_color> plte(palette.size());
        std::vector<png_byte> alpha;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            plte[i] = {png_byte(palette[i] >> 16), png_byte(palette[i] >> 8), png_byte(palette[i])};
            // Opaque colours sort last, so alpha[i] belongs to plte[i]: alphas 0, 128 and 255 give
            // two tRNS entries, and PNG treats the third as opaque.
            if ((palette[i] >> 24) != 0xFF) {
                alpha.push_back(png_byte(palette[i] >> 24));
            }
        }
        png_set_PLTE(png, info, plte.data(), int(plte.size()));
        if (!alpha.empty()) {
            png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
        }
        // Index rows gain nothing from prediction; unfiltered rows decode fastest.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    } else {
        png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    // Only the pointers are handed over, so rows and rowPointers must stay alive and unresized
    // until png_write_png returns.
    png_set_rows(png, info, rowPointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail to reach the disk only now, and the File destructor ignores the
    // result of fclose, so a late error has to be caught here.
    if (std::fflush(file.f) != 0) {
        if (why != nullptr) {
            *why = path + ": " + std::strerror(errno);
        }
        return false;
    }
    return true;
}
