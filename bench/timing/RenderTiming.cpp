// SPDX-License-Identifier: MIT
// Prints how long the terminal renderer takes for a status-like screen at a
// few terminal sizes and colour modes. Not a test: figures for a person.
#include "display/terminal/TerminalRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace osp::rt;
using namespace osp::rt::term;

int main() {
    // The model and the pixels are built once and shared by all nine size and colour pairs, so the
    // rows of the table differ only by the view.
    ScreenModel m;
    m.hasForm = m.hasIndicator = m.hasTitle = true;
    m.indicatorLeft = "12:34";
    m.indicatorRight = "50 %";
    m.title = "Zelvora";
    m.softkeys[0] = {true, "Settings", {}};
    m.softkeys[1] = {true, "Exit", {}};
    m.pictures.push_back({0, 100, 480, 270});
    ScreenModel::List list{{0, 412, 480, 240}, 0, 480, {}};
    // Rows start at 0, 80 and so on up to 400, and their 80 each add up to the 480 given above,
    // twice the 240 of the list's rectangle.
    for (int i = 0; i < 6; ++i) list.rows.push_back({{"Estimate", "3 h 20 min"}, 80 * i, 80});
    m.lists.push_back(list);
    Pixmap screen(480, 800, 0xFFFFFFFF);
    // The multiplication comes before the shift, so pixel 1 becomes 0xFF9E3779 while pixel 0 is
    // plain black. Neighbours differ, which leaves the renderer no flat areas to profit from.
    for (std::size_t i = 0; i < screen.pixels.size(); ++i)
        screen.pixels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);

    struct Size {
        int cols, rows;
    } sizes[] = {{80, 24}, {132, 50}, {240, 70}};
    struct Mode {
        ColourMode mode;
        const char* name;
    } modes[] = {{ColourMode::None, "none"}, {ColourMode::Palette256, "256"}, {ColourMode::TrueColour, "24-bit"}};
    std::printf("%-9s %-7s %10s %10s\n", "size", "colour", "us/frame", "bytes");
    for (const Size& s : sizes)
        for (const Mode& md : modes) {
            TerminalView v;
            v.cols = s.cols;
            v.rows = s.rows;
            v.colour = md.mode;
            const int n = 200;
            std::size_t bytes = 0;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i) {
                // Reset for each frame, so the printed figure is the size of one frame and not the
                // sum of all 200.
                bytes = 0;
                for (const auto& l : render_terminal(m, screen, v)) bytes += l.size();
            }
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
            char size[16];
            std::snprintf(size, sizeof size, "%dx%d", s.cols, s.rows);
            std::printf("%-9s %-7s %10.1f %10zu\n", size, md.name, us, bytes);
        }
}
