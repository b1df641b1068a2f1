// SPDX-License-Identifier: MIT
#include "display/terminal/ColourMode.h"

#include <gtest/gtest.h>

using osp::rt::term::colour_mode_from;
using osp::rt::term::colour_sgr;
using osp::rt::term::ColourMode;

// Pins down how a terminal's settings choose a colour mode and how a colour is then written as an
// escape sequence in that mode. The settings go in as plain arguments, so the tests need not
// change the environment, and a null pointer stands for an unset variable. A missing or dumb TERM,
// or a non-empty NO_COLOR, wins over COLORTERM.
TEST(ColourMode, FollowsTermColortermAndNoColor) {
    struct Case {
        const char *term, *colorterm, *noColor;
        ColourMode want;
    } cases[] = {
        {"xterm-256color", "truecolor", nullptr, ColourMode::TrueColour},
        {"xterm", "24bit", nullptr, ColourMode::TrueColour},
        {"xterm-256color", nullptr, nullptr, ColourMode::Palette256},
        {"tmux-256color", "", nullptr, ColourMode::Palette256},
        {"xterm", nullptr, nullptr, ColourMode::Basic},
        {"linux", nullptr, nullptr, ColourMode::Basic},
        {"dumb", "truecolor", nullptr, ColourMode::None},
        {nullptr, "truecolor", nullptr, ColourMode::None},
        {"xterm-256color", "truecolor", "1", ColourMode::None},
        {"xterm-256color", nullptr, "", ColourMode::Palette256},  // an empty NO_COLOR does not count
    };
    // The message leaves out noColor, so the two xterm-256color / truecolor rows print the same
    // label; tell them apart by the wanted mode.
    for (const Case& c : cases)
        EXPECT_EQ(colour_mode_from(c.term, c.colorterm, c.noColor), c.want)
            << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
}

TEST(ColourMode, NearestColourPerMode) {
    // The low three bytes are red, green and blue: 0x10, 0x20, 0x30 give 16;32;48. The last
    // argument picks background (48) over foreground (38).
    EXPECT_EQ(colour_sgr(ColourMode::TrueColour, 0xFF102030, false), "\x1b[38;2;16;32;48m");
    EXPECT_EQ(colour_sgr(ColourMode::TrueColour, 0xFF102030, true), "\x1b[48;2;16;32;48m");
    EXPECT_EQ(colour_sgr(ColourMode::Palette256, 0xFFFF0000, false), "\x1b[38;5;196m");
    // Grey 128 is exactly ramp entry 232 + (128 - 8) / 10 = 244, while the cube's closest level is
    // 135.
    EXPECT_EQ(colour_sgr(ColourMode::Palette256, 0xFF808080, true), "\x1b[48;5;244m");  // the grey ramp, not the cube
    EXPECT_EQ(colour_sgr(ColourMode::Palette256, 0xFFFFFFFF, false), "\x1b[38;5;231m");
    EXPECT_EQ(colour_sgr(ColourMode::Basic, 0xFFFF0000, false), "\x1b[91m");
    EXPECT_EQ(colour_sgr(ColourMode::Basic, 0xFF000000, true), "\x1b[40m");
    EXPECT_EQ(colour_sgr(ColourMode::None, 0xFFFF0000, false), "");
}
