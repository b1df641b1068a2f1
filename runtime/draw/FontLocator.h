// SPDX-License-Identifier: MIT
// Finds the font files for text drawing: the file OSP_FONT names, and
// DejaVu Sans (Debian's files when both are readable, else fontconfig's
// match, else Debian's path) for when it is unset or cannot be used.
#pragma once

#include "draw/Text.h"
#include <string>

namespace osp::rt {

struct FontFiles {
    std::string regular;
    std::string bold;  // the same file as regular when OSP_FONT chose it
};

// OSP_FONT, or empty when it is unset or empty.
std::string requested_font();

// Never fails: the last resort is the Debian path, which the caller opens
// and reports if it is missing.
FontFiles locate_dejavu();

}  // namespace osp::rt
