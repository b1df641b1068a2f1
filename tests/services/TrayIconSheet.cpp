// SPDX-License-Identifier: MIT
// Not a test: writes the tray icon at each size the tray asks for, in each
// state, on a light and a dark panel, enlarged 4x pixel for pixel, as one
// PNG (docs/tray-icons.png): tray_icon_sheet FILE [ZOOM [SIZE...]].
#include "draw/Png.h"
#include "services/tray/BatteryIcon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace osp::rt;

namespace {

// Draws a grid of tray icons into one picture and writes it as a PNG. Each battery state is a row,
// with all sizes side by side on the light panel and again on the dark one. main reads the zoom
// and sizes from the command line into these variables before it computes the layout, and put_icon
// uses the same zoom to enlarge and blend each icon.
std::vector<int> kSizes = {16, 22, 32, 48};
int kZoom = 4;
constexpr int kGap = 8;
constexpr std::uint32_t kPanels[] = {0xFFEDEDED, 0xFF2B2B2B};

void put_icon(Pixmap& sheet, const Pixmap& icon, int x0, int y0, std::uint32_t panel) {
    for (int y = 0; y < icon.height * kZoom; ++y)
        for (int x = 0; x < icon.width * kZoom; ++x) {
            // Whole-number division repeats pixels: at zoom 4, columns 4 to 7 all read the icon's
            // column 1.
            const std::uint32_t s = icon.pixels[std::size_t(y / kZoom) * icon.width + x / kZoom];
            const unsigned a = s >> 24;
            std::uint32_t out = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) {
                const unsigned c = ((s >> shift) & 0xFF) * a + ((panel >> shift) & 0xFF) * (255 - a);
                // Adding 127 rounds to nearest: white at alpha 128 over 0x2B gives (32640 + 5461 +
                // 127) / 255 = 149.
                out |= ((c + 127) / 255) << shift;
            }
            sheet.pixels[std::size_t(y0 + y) * sheet.width + x0 + x] = out;
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tray_icon_sheet FILE.png [ZOOM [SIZE...]]\n");
        return 2;
    }
    // atoi gives 0 for text that is no number, which becomes 1 here.
    if (argc > 2) kZoom = std::max(1, std::atoi(argv[2]));
    if (argc > 3) kSizes.assign(argc - 3, 0);
    for (int i = 3; i < argc; ++i) kSizes[std::size_t(i - 3)] = std::max(8, std::atoi(argv[i]));
    const BatteryIconKey states[] = {
        {false, 0, false, 0}, {true, 1, false, 2}, {true, 2, false, 1}, {true, 5, false, 0},
        {true, 10, false, 0}, {true, 1, true, 0},  {true, 6, true, 0},  {true, 10, true, 0},
    };
    int cellW = 0;
    for (int s : kSizes) cellW += s * kZoom + kGap;
    const int rowH = *std::max_element(kSizes.begin(), kSizes.end()) * kZoom + kGap;
    // With the defaults cellW is 118 * 4 + 4 * 8 = 504 and rowH 200, so the sheet is 1016 by 1608.
    const int w = 2 * cellW + kGap, h = int(std::size(states)) * rowH + kGap;
    Pixmap sheet(w, h, 0xFF808080);
    for (std::size_t row = 0; row < std::size(states); ++row)
        for (int panel = 0; panel < 2; ++panel) {
            int x = kGap + panel * cellW;
            // Starting half a gap early makes neighbouring panels meet and leaves a 4 pixel grey
            // border around the sheet.
            fill_rect(sheet, Rect{x - kGap / 2, int(row) * rowH + kGap / 2, cellW, rowH}, kPanels[panel],
                      sheet.bounds());
            for (int s : kSizes) {
                put_icon(sheet, draw_battery_icon(states[row], s), x, kGap + int(row) * rowH, kPanels[panel]);
                x += s * kZoom + kGap;
            }
        }
    std::string why;
    if (!encode_png_file(argv[1], sheet, &why)) {
        std::fprintf(stderr, "tray_icon_sheet: cannot write %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}
