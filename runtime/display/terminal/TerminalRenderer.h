// SPDX-License-Identifier: MIT
// Turns what is on the screen (the model, and the pixmap for pictures) into
// the rows of a terminal: a box of the terminal's size with the indicator,
// title, pictures, lists, check buttons, softkeys and a key hint.
#pragma once

#include "display/ScreenModel.h"
#include "display/terminal/ColourMode.h"
#include "draw/Pixmap.h"

#include <string>
#include <vector>

namespace osp::rt::term {

struct TerminalView {
    int cols = 80;
    int rows = 24;
    ColourMode colour = ColourMode::None;
    int focus = -1;                 // index into model.buttons; -1: none
    std::vector<std::string> hint;  // the screen's key hint, most useful first
};

// What a click on a run of cells means, as the screen would take it: a tap
// at a screen point (a softkey, a list row, a check button), and within a
// list the point its wheel scrolls at.
struct CellTarget {
    int row = 0, col0 = 0, col1 = 0;  // cells, from 0; col1 just past the run
    bool tap = false;
    int x = 0, y = 0;  // screen pixels of the tap
    bool list = false;
    int listX = 0, listY = 0;
};

// The smallest terminal the box fits in; smaller ones get a notice.
constexpr int kMinCols = 24;
constexpr int kMinRows = 8;

// view.rows strings, each exactly view.cols columns of UTF-8 text; SGR codes
// only when view.colour is not None, and every row ends with them reset.
// targets, when given, gets what each clickable run of cells stands for.
std::vector<std::string> render_terminal(const ScreenModel& model, const Pixmap& screen, const TerminalView& view,
                                         std::vector<CellTarget>* targets = nullptr);

}  // namespace osp::rt::term
