// SPDX-License-Identifier: MIT
// The yardstick for a refresh: libpng used the plain way, with none of the
// runtime's limits or palette shortcuts. Reads a file into RGBA rows with
// png_read_image, and writes a picture as an RGBA PNG with libpng's defaults.
#pragma once

#include "draw/Pixmap.h"

#include <cstdint>
#include <string>
#include <vector>

struct NaiveImage {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

// False with why when the file is not a readable PNG.
bool naive_decode(const std::string& path, NaiveImage& out, std::string* why);
// Writes the ARGB pixmap as 8-bit RGBA, default filters and compression.
bool naive_write_rgba(const std::string& path, const osp::rt::Pixmap& image, std::string* why);
