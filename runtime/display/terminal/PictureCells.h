// SPDX-License-Identifier: MIT
// A region of the screen pixmap as character cells: colour half-blocks
// (U+2580, top pixel as foreground, bottom as background) where the terminal
// has colour, ASCII shading where it has not.
#pragma once

#include "display/terminal/ColourMode.h"
#include "draw/Pixmap.h"

#include <string>
#include <vector>

namespace osp::rt::term {

// rows lines of exactly cols columns each, the region src of screen box-
// filtered into them. Colour lines end with the attributes reset.
std::vector<std::string> picture_cells(const Pixmap& screen, const Rect& src, int cols, int rows, ColourMode mode);

}  // namespace osp::rt::term
