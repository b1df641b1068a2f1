// SPDX-License-Identifier: MIT
#include "display/terminal/PictureCells.h"

#include <algorithm>
#include <cstdint>

namespace osp::rt::term {
namespace {

// Average colour of the pixels [x0, x1) x [y0, y1), never an empty span.
std::uint32_t average(const Pixmap& p, int x0, int x1, int y0, int y1) {
    x1 = std::max(x1, x0 + 1);
    y1 = std::max(y1, y0 + 1);
    std::uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = &p.pixels[std::size_t(y) * p.width];
        for (int x = x0; x < x1; ++x) {
            std::uint32_t c = row[x];
            r += c >> 16 & 0xFF;
            g += c >> 8 & 0xFF;
            b += c & 0xFF;
        }
        n += std::uint64_t(x1 - x0);
    }
    return 0xFF000000u | std::uint32_t(r / n) << 16 | std::uint32_t(g / n) << 8 | std::uint32_t(b / n);
}

char shade(std::uint32_t c) {
    // Dark pixels get dense characters: the screen's background is light.
    static const char kRamp[] = "@%#*+=-:. ";
    int luma = (299 * int(c >> 16 & 0xFF) + 587 * int(c >> 8 & 0xFF) + 114 * int(c & 0xFF)) / 1000;
    return kRamp[luma * 9 / 255];
}

}  // namespace

std::vector<std::string> picture_cells(const Pixmap& screen, const Rect& src, int cols, int rows, ColourMode mode) {
    std::vector<std::string> lines;
    if (cols <= 0 || rows <= 0) return lines;
    Rect r = src.intersect(screen.bounds());
    if (r.empty()) {
        lines.assign(std::size_t(rows), std::string(std::size_t(cols), ' '));
        return lines;
    }
    // Two pixel rows per cell with half-blocks (cells are about twice as
    // tall as wide, so each half is square); shading fills a whole cell.
    const int sub = 2;
    auto xAt = [&](int i) { return r.x + int(std::int64_t(r.w) * i / cols); };
    auto yAt = [&](int j) { return r.y + int(std::int64_t(r.h) * j / (rows * sub)); };
    for (int row = 0; row < rows; ++row) {
        std::string line;
        std::string lastFg, lastBg;
        for (int i = 0; i < cols; ++i) {
            int x0 = xAt(i), x1 = std::min(xAt(i + 1), r.x + r.w);
            int yTop = yAt(row * sub), yMid = yAt(row * sub + 1), yEnd = std::min(yAt(row * sub + 2), r.y + r.h);
            x0 = std::min(x0, r.x + r.w - 1);
            yTop = std::min(yTop, r.y + r.h - 1);
            yMid = std::min(yMid, r.y + r.h - 1);
            if (mode == ColourMode::None) {
                line += shade(average(screen, x0, x1, yTop, yEnd));
                continue;
            }
            std::string fg = colour_sgr(mode, average(screen, x0, x1, yTop, yMid), false);
            std::string bg = colour_sgr(mode, average(screen, x0, x1, yMid, yEnd), true);
            // Runs of one colour (most of a flat background) repeat no codes.
            if (fg != lastFg) line += fg;
            if (bg != lastBg) line += bg;
            lastFg = std::move(fg);
            lastBg = std::move(bg);
            line += "\xE2\x96\x80";
        }
        if (mode != ColourMode::None) line += "\x1b[0m";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace osp::rt::term
