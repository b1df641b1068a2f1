// SPDX-License-Identifier: MIT
// PNG decoding (libpng low-level API, with explicit limits) and encoding.
#pragma once

#include "draw/Pixmap.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace osp::rt {

struct PngLimits {
    std::uint32_t maxWidth = 4096;
    std::uint32_t maxHeight = 4096;
    std::size_t maxPixels = 4096u * 2048u;  // 32 MiB of ARGB at most
    std::size_t maxFileBytes = 16u << 20;
    std::uint32_t maxChunkCache = 128;      // ancillary chunks kept
    std::size_t maxChunkMalloc = 1u << 20;  // largest single chunk buffer
};

// A decoded picture as compact as its file allows. A palette image keeps one
// index a pixel and the palette: a quarter of the memory, and no widening to
// ARGB unless it is drawn (an idle screen nobody watches never draws it).
// Every other image is ARGB from the start.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices;         // palette images: row-major, stride == width
    std::array<std::uint32_t, 256> palette{};  // ARGB of each index
    Pixmap argb;                               // the other images, and palette ones once widened

    bool indexed() const { return !indices.empty(); }
    bool empty() const { return width == 0 || height == 0; }
    // Replaces the indices by their ARGB pixels; nothing to do otherwise.
    void widen();
};

// Draws the picture into to, alpha-blended over dst: 1:1 straight from its
// indices when it has them, otherwise scaled (a palette picture widened for
// that drawing only; the picture itself never changes).
void draw_picture(Pixmap& dst, const Rect& to, const Picture& picture, const Rect& clip);

// Decodes to ARGB. Any failure (missing, not PNG, truncated, corrupt, over
// the limits) returns false and leaves out empty; why gets one line.
bool decode_png_file(const std::string& path, Pixmap& out, std::string* why = nullptr,
                     const PngLimits& limits = PngLimits{});
bool decode_png_memory(const unsigned char* data, std::size_t size, Pixmap& out, std::string* why = nullptr,
                       const PngLimits& limits = PngLimits{});
// The same checks and the same pixels, kept as a Picture.
bool decode_png_file(const std::string& path, Picture& out, std::string* why = nullptr,
                     const PngLimits& limits = PngLimits{});
bool decode_png_memory(const unsigned char* data, std::size_t size, Picture& out, std::string* why = nullptr,
                       const PngLimits& limits = PngLimits{});

// Writes RGBA (RGB when every pixel is opaque). Returns false with why on failure.
bool encode_png_file(const std::string& path, const Pixmap& image, std::string* why = nullptr);

// Maps an application path "/Res/a/b.png" to resDir + "/a/b.png". False for
// anything not under "/Res/" or that would leave it ("..", empty or "."
// segments, NUL bytes, backslashes, or symbolic links that lead outside the
// folder). A path that exists comes back with its links resolved.
bool map_res_path(const std::string& resDir, const std::string& appPath, std::string& out);
// The same checks of the words alone (no file is looked at): "/Res/a/b.png"
// gives "a/b.png".
bool res_relative_path(const std::string& appPath, std::string& out);

}  // namespace osp::rt
