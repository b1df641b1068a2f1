// SPDX-License-Identifier: MIT
#include "NaivePng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

// Reads and writes PNG files through libpng, with File closing the handle on every return. Both
// functions follow the same course: open the file, create the two libpng structs, set the error
// jump, then hand libpng an array of row pointers into one contiguous buffer. The reader yields
// RGBA bytes, and the writer first reorders ARGB pixels into them.
struct File {
    std::FILE* f;
    ~File() {
        if (f) std::fclose(f);
    }
};

}  // namespace

bool naive_decode(const std::string& path, NaiveImage& out, std::string* why) {
    File file{std::fopen(path.c_str(), "rb")};
    if (!file.f) {
        if (why) *why = path + ": cannot open";
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null info covers the failure of either create call, since info is not attempted without
    // png.
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        if (why) *why = "out of memory";
        return false;
    }
    std::vector<png_bytep> rows;
    // libpng reports errors by jumping back here with a nonzero value, so this must come before
    // the first call that reads the file. By then out may already be partly filled.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        if (why) *why = path + ": not a readable PNG";
        return false;
    }
    png_init_io(png, file.f);
    png_read_info(png, info);
    // Whatever the file holds comes out as 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Only pictures without alpha get the opaque 0xFF; those that have it, or gained it from
    // transparency in png_set_expand, keep their own.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the conversions above to info, so that the row size read below is that of the RGBA
    // output: a width of 480 gives 1920 bytes.
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    out.rgba.resize(stride * out.height);
    rows.resize(out.height);
    // Must follow the resize, which can move the buffer and leave earlier pointers dangling.
    for (std::uint32_t y = 0; y < out.height; ++y) rows[y] = out.rgba.data() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool naive_write_rgba(const std::string& path, const osp::rt::Pixmap& image, std::string* why) {
    File file{std::fopen(path.c_str(), "wb")};
    if (!file.f) {
        if (why) *why = path + ": cannot create";
        return false;
    }
    std::vector<unsigned char> rgba(std::size_t(image.width) * image.height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // A pixel of 0x80102030 becomes the bytes 10 20 30 80 in hex: red, green, blue, then
        // alpha.
        const std::uint32_t p = image.pixels[i];
        rgba[4 * i] = (p >> 16) & 0xFF;
        rgba[4 * i + 1] = (p >> 8) & 0xFF;
        rgba[4 * i + 2] = p & 0xFF;
        rgba[4 * i + 3] = p >> 24;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        if (why) *why = "out of memory";
        return false;
    }
    // Built before setjmp, so an error jump does not skip its destructor.
    std::vector<png_bytep> rows(image.height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (why) *why = path + ": write failed";
        return false;
    }
    png_init_io(png, file.f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) rows[y] = rgba.data() + std::size_t(y) * image.width * 4;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}
