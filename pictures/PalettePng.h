// SPDX-License-Identifier: MIT
// Writes an image as an 8-bit palette PNG with tRNS when it has at most 256
// colours (so nothing is lost), otherwise as RGBA.
#pragma once

#include "Scene.h"

#include <string>

class PalettePng {
public:
    // False with why set when the file cannot be written.
    static bool write(const std::string& path, const RgbaImage& image, std::string* why);
};
