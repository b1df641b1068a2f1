// Where the screen lands in windows of every shape, and the way back from a
// window point to a screen pixel.
#include "display/window/WindowLayout.h"

#include <gtest/gtest.h>

using osp::rt::Rect;
using osp::rt::WindowLayout;

namespace {
constexpr int H = WindowLayout::kHintHeight;
}

TEST(WindowLayoutTest, FitsTheScreenAndHintKeepingTheAspect) {
    struct Case { int w, h; Rect screen, hint; };
    const Case cases[] = {
        {480, 800 + H, {0, 0, 480, 800}, {0, 800, 480, H}},                  // exact
        {960, 2 * (800 + H), {0, 0, 960, 1600}, {0, 1600, 960, 2 * H}},     // HiDPI drawable
        {1000, 800 + H, {260, 0, 480, 800}, {260, 800, 480, H}},             // wide: bars left and right
        {480, 1200, {0, 186, 480, 800}, {0, 986, 480, H}},                   // tall: bars above and below
        {300, 600, {0, 41, 300, 500}, {0, 541, 300, 18}},                    // small and tall
        {240, 414, {0, 0, 240, 400}, {0, 400, 240, 14}},                     // half size
        {1920, 3200 + 4 * H, {0, 0, 1920, 3200}, {0, 3200, 1920, 4 * H}},   // the largest drawn
        {20000, 20000, {9040, 8344, 1920, 3200}, {9040, 11544, 1920, 4 * H}},  // larger: letterbox
        {32767, 4000, {15423, 344, 1920, 3200}, {15423, 3544, 1920, 4 * H}},
    };
    for (const Case& c : cases) {
        WindowLayout l = WindowLayout::fit(c.w, c.h, 480, 800);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(l.screen().x, c.screen.x);
        EXPECT_EQ(l.screen().y, c.screen.y);
        EXPECT_EQ(l.screen().w, c.screen.w);
        EXPECT_EQ(l.screen().h, c.screen.h);
        EXPECT_EQ(l.hint().y, c.hint.y);
        EXPECT_EQ(l.hint().h, c.hint.h);
        EXPECT_EQ(l.hint().w, c.hint.w);
    }
}

TEST(WindowLayoutTest, MapsPointsBackToScreenPixelsEdgesIncluded) {
    WindowLayout l = WindowLayout::fit(300, 600, 480, 800);  // 0.625 at (0, 41)
    struct Case { double px, py; int sx, sy; bool on; };
    const Case cases[] = {
        {0, 41, 0, 0, true},
        {299.9, 540.9, 479, 799, true},
        {150, 300.5, 240, 415, true},
        {150, 40, 240, -2, false},     // the letterbox above
        {150, 545, 240, 806, false},   // the hint strip
    };
    for (const Case& c : cases) {
        int sx = 0, sy = 0;
        l.to_screen(c.px, c.py, sx, sy);
        EXPECT_EQ(sx, c.sx) << c.px << ", " << c.py;
        EXPECT_EQ(sy, c.sy) << c.px << ", " << c.py;
        EXPECT_EQ(l.on_screen(c.px, c.py), c.on) << c.px << ", " << c.py;
    }
    // Every screen pixel's centre maps back to itself.
    for (int sy = 0; sy < 800; sy += 7)
        for (int sx = 0; sx < 480; sx += 13) {
            int px = 0, py = 0, bx = 0, by = 0;
            WindowLayout big = WindowLayout::fit(1001, 1700, 480, 800);
            big.to_drawable(sx, sy, px, py);
            big.to_screen(px + 0.5, py + 0.5, bx, by);
            ASSERT_EQ(bx, sx);
            ASSERT_EQ(by, sy);
        }
}

TEST(WindowLayoutTest, StartsAtNinetyPercentOfTheDesktopHeightAndNeverAboveOne) {
    EXPECT_DOUBLE_EQ(WindowLayout::default_scale(3840, 2160, 480, 800), 1.0);
    EXPECT_NEAR(WindowLayout::default_scale(1366, 768, 480, 800), 0.9 * 768 / (800 + H), 1e-9);
    EXPECT_NEAR(WindowLayout::default_scale(400, 2000, 480, 800), 0.9 * 400 / 480, 1e-9);  // narrow desktop
    EXPECT_DOUBLE_EQ(WindowLayout::default_scale(0, 0, 480, 800), 1.0);  // unknown desktop
    int w = 0, h = 0;
    WindowLayout::window_size(0.5, 480, 800, w, h);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, (800 + H) / 2);
    WindowLayout::window_size(1e-6, 480, 800, w, h);
    EXPECT_GE(w, 1);
    EXPECT_GE(h, 1);
}

TEST(WindowLayoutTest, AnEmptyDrawableMapsNothingOntoTheScreen) {
    WindowLayout l = WindowLayout::fit(0, 0, 480, 800);
    int sx = 0, sy = 0;
    l.to_screen(10, 10, sx, sy);
    EXPECT_FALSE(l.on_screen(10, 10));
    EXPECT_LT(sx, 0);
}
