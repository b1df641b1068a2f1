// SPDX-License-Identifier: MIT
#include "display/terminal/ColourMode.h"

#include <cstdlib>
#include <string_view>

namespace osp::rt::term {
namespace {

// The shift binds tighter than the mask, so this is (c >> 16) & 0xFF; the alpha in the top byte is
// dropped.
int red(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int green(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }

// Left squared: callers only compare distances, and a root would not change their order.
int distance(int r, int g, int b, int r2, int g2, int b2) {
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// The levels of xterm's 6x6x6 cube.
constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};

// A tie keeps the lower level, as the comparison is strict: 115 lies 20 from both 95 and 135 and
// gives index 1.
int cube_index(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCube[i] - v) < std::abs(kCube[best] - v)) best = i;
    return best;
}

int palette256(int r, int g, int b) {
    int ri = cube_index(r), gi = cube_index(g), bi = cube_index(b);
    // The cube follows the 16 basic colours: pure red has indices 5, 0, 0 and becomes 16 + 180 =
    // 196.
    int cube = 16 + 36 * ri + 6 * gi + bi;
    int cubeErr = distance(r, g, b, kCube[ri], kCube[gi], kCube[bi]);
    // The grey ramp 232..255 runs 8, 18, ..., 238.
    int grey = (r + g + b) / 3;
    // Adding 5 rounds to the nearest step: 14 gives 11 / 10 = 1, the grey 18. Without the upper
    // clamp, 255 would give 25 and run past entry 255.
    int gIdx = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8 + 5) / 10;
    int gv = 8 + 10 * gIdx;
    // The grey must be strictly nearer, so black stays at cube entry 16, while 8, 8, 8 becomes
    // 232.
    return distance(r, g, b, gv, gv, gv) < cubeErr ? 232 + gIdx : cube;
}

// xterm's default values for the 16 ANSI colours.
constexpr int kBasic[16][3] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

int basic16(int r, int g, int b) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (distance(r, g, b, kBasic[i][0], kBasic[i][1], kBasic[i][2]) <
            distance(r, g, b, kBasic[best][0], kBasic[best][1], kBasic[best][2]))
            best = i;
    return best;
}

}  // namespace

ColourMode colour_mode_from(const char* term, const char* colorterm, const char* noColor) {
    // An empty NO_COLOR counts as unset; any other value wins over TERM and COLORTERM.
    if (noColor && *noColor) return ColourMode::None;
    std::string_view t = term ? term : "";
    // Tested before COLORTERM, so a dumb terminal stays plain even where that says truecolor.
    if (t.empty() || t == "dumb") return ColourMode::None;
    std::string_view ct = colorterm ? colorterm : "";
    if (ct == "truecolor" || ct == "24bit") return ColourMode::TrueColour;
    if (t.find("256color") != std::string_view::npos) return ColourMode::Palette256;
    return ColourMode::Basic;
}

ColourMode colour_mode_from_env() {
    return colour_mode_from(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
}

std::string colour_sgr(ColourMode mode, std::uint32_t argb, bool background) {
    int r = red(argb), g = green(argb), b = blue(argb);
    switch (mode) {
    case ColourMode::None: return {};
    case ColourMode::Basic: {
        int i = basic16(r, g, b);
        // Codes 30-37 are the normal colours, 90-97 the bright ones, and backgrounds lie 10
        // higher: index 9 gives 91, or 101 as background.
        int code = (i < 8 ? 30 + i : 90 + i - 8) + (background ? 10 : 0);
        return "\x1b[" + std::to_string(code) + "m";
    }
    case ColourMode::Palette256:
        return std::string(background ? "\x1b[48;5;" : "\x1b[38;5;") + std::to_string(palette256(r, g, b)) + "m";
    case ColourMode::TrueColour:
        return std::string(background ? "\x1b[48;2;" : "\x1b[38;2;") + std::to_string(r) + ";" + std::to_string(g) +
               ";" + std::to_string(b) + "m";
    }
    return {};
}

}  // namespace osp::rt::term
