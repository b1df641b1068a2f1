// SPDX-License-Identifier: MIT
// What is on the screen, as structure rather than pixels: for front ends
// that show text as text (the terminal view).
#pragma once

#include "draw/Pixmap.h"

#include <string>
#include <vector>

namespace osp::rt {

struct ScreenModel {
    bool hasForm = false;
    std::string indicatorLeft, indicatorRight;  // clock, battery
    bool hasIndicator = false;
    bool hasTitle = false;
    std::string title;
    Rect client;  // screen pixels

    struct Softkey {
        bool present = false;
        std::string text;
        Rect area;
    };
    Softkey softkeys[2];

    // Where the form's own drawing put bitmaps (screen pixels, clipped).
    std::vector<Rect> pictures;

    struct Row {
        std::vector<std::string> texts;  // by element id
        int top = 0;                     // within the content, pixels
        int height = 0;
    };
    struct List {
        Rect area;  // screen pixels
        int scroll = 0;
        int contentHeight = 0;
        std::vector<Row> rows;
    };
    std::vector<List> lists;

    struct Button {
        Rect area;  // screen pixels
        std::string text;
        bool selected = false;
        bool radio = false;
    };
    std::vector<Button> buttons;

    // A system notice drawn over the client area, empty when none; a front
    // end showing text as text shows it as a line of its own.
    std::string notice;
};

}  // namespace osp::rt
