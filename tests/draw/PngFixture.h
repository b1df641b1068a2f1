// SPDX-License-Identifier: MIT
// Builds PNG files in memory for the decoder tests: every colour type and bit
// depth from one sample pattern, with the ARGB picture a decoder must produce,
// and chunk-level surgery for the malformed cases.
#pragma once

#include "draw/Pixmap.h"

#include <string>
#include <vector>

namespace osp::rt::test {

using Bytes = std::vector<unsigned char>;

struct PngFormat {
    const char* name;
    int colorType;   // PNG_COLOR_TYPE_*
    int depth;       // bits per sample
    bool interlace;  // Adam7
    bool trns;       // a tRNS chunk (palette alpha, or one transparent colour)
};

struct PngSample {
    Bytes bytes;
    Pixmap expected;
};

PngSample make_png(const PngFormat& format, int width, int height);

struct Chunk {
    std::string type;
    Bytes data;
    bool keepCrc = false;  // write crc as given instead of computing it
    unsigned crc = 0;
};

std::vector<Chunk> split_chunks(const Bytes& png);
// Signature plus the chunks, each with a correct CRC unless keepCrc.
Bytes join_chunks(const std::vector<Chunk>& chunks);
std::size_t find_chunk(const std::vector<Chunk>& chunks, const std::string& type);

// A picture with a few shapes, flat colours and soft edges, like the
// application's own pictures.
Pixmap make_scene(int width, int height, bool translucent);
// The picture as an 8-bit palette PNG (at most 256 colours expected).
Bytes encode_palette_png(const Pixmap& image);
Bytes encode_rgba_png(const Pixmap& image);

}  // namespace osp::rt::test
