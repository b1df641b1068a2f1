// SPDX-License-Identifier: MIT
#include "BatteryArt.h"

#include "Polygon.h"
#include "RoundRect.h"

#include <algorithm>
#include <memory>

namespace {

// Geometry of the battery within the 480x270 picture.
constexpr Box kBody{36, 40, 408, 230};
constexpr double kBodyRadius = 30;
constexpr double kStroke = 14;
// Starts at 400, inside the body's right edge at 408, so the two join without a seam; 24 pixels
// stick out.
constexpr Box kNub{400, 102, 432, 168};
constexpr double kNubRadius = 10;
// Leaves 12 pixels to the inner edge of the outline on all four sides. Changing kBody or kStroke
// means adjusting this as well.
constexpr Box kCells{62, 66, 382, 204};
constexpr int kCellCount = 10;
constexpr double kCellGap = 6;
constexpr double kCellRadius = 6;
// The shine band is cut at a whole pixel so it adds no blended colours.
constexpr double kShineBottom = 112;

// Ten cells and nine gaps fill the row exactly: (320 - 54) / 10 = 26.6 wide, so cell 0 spans 62 to
// 88.6 and cell 9 spans 355.4 to 382.
Box cellBox(int i) {
    double width = (kCells.x1 - kCells.x0 - kCellGap * (kCellCount - 1)) / kCellCount;
    double x = kCells.x0 + i * (width + kCellGap);
    return {x, kCells.y0, x + width, kCells.y1};
}

// Relies on later shapes covering earlier ones: the interior goes over the solid body and leaves a
// border of kStroke.
void addShell(Scene& scene, std::uint32_t outline, std::uint32_t interior) {
    scene.add(std::make_unique<RoundRect>(kNub, kNubRadius, outline));
    scene.add(std::make_unique<RoundRect>(kBody, kBodyRadius, outline));
    Box inner{kBody.x0 + kStroke, kBody.y0 + kStroke, kBody.x1 - kStroke, kBody.y1 - kStroke};
    // The radius shrinks with the inset, 30 - 14 = 16, so the border keeps its thickness round the
    // corners.
    scene.add(std::make_unique<RoundRect>(inner, kBodyRadius - kStroke, interior));
}

void addCell(Scene& scene, int i, std::uint32_t fill, std::uint32_t shine) {
    Box cell = cellBox(i);
    scene.add(std::make_unique<RoundRect>(cell, kCellRadius, fill));
    // Empty cells pass the same colour twice and get no band.
    if (shine != fill) {
        Box band{cell.x0, cell.y0, cell.x1, kShineBottom};
        // Uses the cell's own outline, limited to the band from 66 to 112, so the shine follows
        // the rounded top corners.
        scene.add(std::make_unique<RoundRect>(cell, kCellRadius, band, shine));
    }
}

// An exclamation mark centred over the empty cells, with a rim of the
// interior colour so it stands clear of them.
void addWarning(Scene& scene, double left, const Palette& p) {
    // At level 20 the empty part starts at 127.2, which puts the centre at 254.6; at level 10 it
    // is 238.3.
    double cx = (left + kCells.x1) / 2;
    double top = kCells.y0 + 14, bottom = kCells.y1 - 14;
    // The bar runs from 80 to 156 and the dot from 166 to 190. Their rims, 5 wider each way, meet
    // at 161.
    double barBottom = bottom - 34;
    double rim = 5;
    scene.add(std::make_unique<RoundRect>(Box{cx - 10 - rim, top - rim, cx + 10 + rim, barBottom + rim}, 10 + rim,
                                          p.interior));
    scene.add(std::make_unique<RoundRect>(Box{cx - 12 - rim, bottom - 24 - rim, cx + 12 + rim, bottom + rim}, 12 + rim,
                                          p.interior));
    // The mark comes after both rims, or they would cover it.
    scene.add(std::make_unique<RoundRect>(Box{cx - 10, top, cx + 10, barBottom}, 10, p.lowFill));
    scene.add(std::make_unique<RoundRect>(Box{cx - 12, bottom - 24, cx + 12, bottom}, 12, p.lowFill));
}

// The battery with its nub is drawn off centre (the nub sticks out on the
// right): move the whole picture so its drawn part sits in the middle, whole
// pixels only, so nothing is resampled.
RgbaImage centred(RgbaImage image) {
    // Starting values that no column can produce: a fully transparent picture keeps right below
    // left and is returned unchanged.
    int left = image.width, right = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[std::size_t(y) * image.width + x] >> 24) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (right < left) return image;
    // Evens out the margins. Drawn columns 36 to 431 of 480 give (479 - 431 - 36) / 2 = 6, and
    // both margins become 42.
    const int shift = (image.width - 1 - right - left) / 2;
    if (shift == 0) return image;
    // Starts fully transparent, so columns that receive no pixel stay empty. The loop bounds keep
    // both x and x + shift inside the row.
    RgbaImage out{image.width, image.height, std::vector<std::uint32_t>(image.pixels.size(), 0)};
    for (int y = 0; y < image.height; ++y)
        for (int x = std::max(0, -shift); x < std::min(image.width, image.width - shift); ++x)
            out.pixels[std::size_t(y) * image.width + x + shift] = image.pixels[std::size_t(y) * image.width + x];
    return out;
}

}  // namespace

// Names match exactly, including case. The values follow the field order of Palette, so reordering
// its fields would swap colours silently.
Palette BatteryArt::paletteFor(const std::string& scheme) {
    if (scheme == "Red") {
        return {0xFF7F1D1D, 0xFFFFF1F1, 0xFFF6D5D5, 0xFFE53935, 0xFFEF6B68, 0xFF9E1B1B, 0xFFB93A3A};
    }
    if (scheme == "Blue") {
        return {0xFF0D3C78, 0xFFEEF5FD, 0xFFD3E4F7, 0xFF1E88E5, 0xFF55A7EE, 0xFF3F4FB5, 0xFF6573C8};
    }
    if (scheme == "Violet") {
        return {0xFF4A148C, 0xFFF7EEFA, 0xFFE8D5EF, 0xFF8E24AA, 0xFFAB5BC2, 0xFFC2185B, 0xFFD4517F};
    }
    return {0xFF1B5E20, 0xFFF0F8F0, 0xFFD6EBD7, 0xFF43A047, 0xFF72BD75, 0xFFC0A020, 0xFFD8BE4A};
}

RgbaImage BatteryArt::level(const Palette& p, int level) {
    Scene scene;
    addShell(scene, p.outline, p.interior);
    // Level 20 fills two cells in the low colours and leaves eight empty; 100 fills all ten.
    const int filled = level / 10;
    const bool low = level <= 20;
    for (int i = 0; i < kCellCount; ++i) {
        if (i < filled) {
            addCell(scene, i, low ? p.lowFill : p.fill, low ? p.lowShine : p.shine);
        } else {
            addCell(scene, i, p.emptyCell, p.emptyCell);
        }
    }
    if (low) {
        // A low level fills at most two cells, so cell number filled exists and is the first empty
        // one.
        addWarning(scene, cellBox(filled).x0, p);
    }
    return centred(scene.render(kWidth, kHeight));
}

RgbaImage BatteryArt::charging() {
    const std::uint32_t outline = 0xFF37474F;
    Scene scene;
    addShell(scene, outline, 0xFFF1F8F1);
    for (int i = 0; i < kCellCount; ++i) {
        addCell(scene, i, 0xFF81C784, 0xFFA5D6A7);
    }
    std::vector<Point> bolt{{236, 62}, {186, 146}, {220, 146}, {202, 208}, {264, 118}, {230, 118}, {264, 62}};
    // The same polygon goes in twice, first with 5 in the outline colour, then with 0 in the fill
    // colour, so a rim stays visible round the bolt.
    scene.add(std::make_unique<Polygon>(bolt, 5, outline));
    scene.add(std::make_unique<Polygon>(bolt, 0, 0xFFFFC107));
    // The bolt lies inside the shell, so the shift is the same as for the level pictures and the
    // battery stays put when one replaces the other.
    return centred(scene.render(kWidth, kHeight));
}
