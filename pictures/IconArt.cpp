// SPDX-License-Identifier: MIT
#include "IconArt.h"

#include "RoundRect.h"

#include <cstdio>
#include <memory>

namespace {

// Turns one table of coloured rounded rectangles into the icon, either as pixels or as SVG text.
// Both functions walk kRects in order, so a later entry covers an earlier one: body and terminal
// first, then the interior, then the bars. A change to the table therefore reaches both outputs.
struct IconRect {
    Box box;  // in icon units
    double radius;
    std::uint32_t argb;
};

constexpr std::uint32_t kOutline = 0xff1b5e20;
constexpr std::uint32_t kInterior = 0xfff1f8f1;
constexpr std::uint32_t kFull = 0xff43a047;
constexpr std::uint32_t kEmpty = 0xffd5ead6;

constexpr IconRect kRects[] = {
    {{6, 34, 110, 94}, 13, kOutline}, {{108, 50, 122, 78}, 4, kOutline}, {{15, 43, 101, 85}, 6, kInterior},
    {{21, 49, 35, 79}, 3, kFull},     {{40, 49, 54, 79}, 3, kFull},      {{59, 49, 73, 79}, 3, kFull},
    {{78, 49, 92, 79}, 3, kEmpty},
};

}  // namespace

RgbaImage IconArt::render(int size) {
    // A size of 64 gives k = 0.5, so the first rectangle spans 3 to 55 across and its radius
    // becomes 6.5.
    const double k = double(size) / kUnits;
    Scene scene;
    for (const IconRect& r : kRects) {
        Box b{r.box.x0 * k, r.box.y0 * k, r.box.x1 * k, r.box.y1 * k};
        scene.add(std::make_unique<RoundRect>(b, r.radius * k, r.argb));
    }
    return scene.render(size, size);
}

std::string IconArt::svg() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" "
                      "viewBox=\"0 0 128 128\" stroke=\"none\">\n";
    char line[160];
    for (const IconRect& r : kRects) {
        // The fill has room for RGB only, so the mask drops the alpha byte; nothing is lost while
        // every table colour is opaque.
        std::snprintf(line, sizeof line,
                      "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"#%06x\"/>\n", r.box.x0,
                      r.box.y0, r.box.x1 - r.box.x0, r.box.y1 - r.box.y0, r.radius, unsigned(r.argb & 0xffffff));
        out += line;
    }
    return out + "</svg>\n";
}
