// SPDX-License-Identifier: MIT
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
    struct Case {
        int w, h;
        Rect screen, hint;
    };
    const Case cases[] = {
        {480, 800 + H, {0, 0, 480, 800}, {0, 800, 480, H}},                    // exact
        {960, 2 * (800 + H), {0, 0, 960, 1600}, {0, 1600, 960, 2 * H}},        // HiDPI drawable
        {1000, 800 + H, {260, 0, 480, 800}, {260, 800, 480, H}},               // wide: bars left and right
        {480, 1200, {0, 186, 480, 800}, {0, 986, 480, H}},                     // tall: bars above and below
        {300, 600, {0, 41, 300, 500}, {0, 541, 300, 18}},                      // small and tall
        {240, 414, {0, 0, 240, 400}, {0, 400, 240, 14}},                       // half size
        {1920, 3200 + 4 * H, {0, 0, 1920, 3200}, {0, 3200, 1920, 4 * H}},      // the largest drawn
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
    struct Case {
        double px, py;
        int sx, sy;
        bool on;
    };
    const Case cases[] = {
        {0, 41, 0, 0, true},          {299.9, 540.9, 479, 799, true},
        {150, 300.5, 240, 415, true}, {150, 40, 240, -2, false},  // the letterbox above
        {150, 545, 240, 806, false},                              // the hint strip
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

TEST(WindowLayoutTest, FollowsTheDesktopsScaleAndFitsTheUsableArea) {
    struct Case {
        double asked, desktop;
        int usableW, usableH;
        double want;
        bool cut;
    };
    const double fit1080 = 1080.0 / (800 + H);
    const Case cases[] = {
        {0, 2, 3840, 2160, 2, false},  // a 2x desktop: 2x
        {0, 1.5, 3840, 2160, 1.5, false},
        {0, 3, 3840, 2160, 0.9 * 2160 / (800 + H), false},  // more than fits: 90 % of the height
        {0, 2, 0, 0, 2, false},                             // desktop unknown: its scale as said
        {1.5, 1, 1920, 1080, fit1080, true},                // asked for more than fits: cut
        {1.25, 1, 1920, 1080, 1.25, false},                 // fits: as asked
        {3, 2, 3840, 2160, 2160.0 / (800 + H), true},
        {1.5, 1, 0, 0, 1.5, false},                       // nothing to fit to
        {1, 1, 200, 300, WindowLayout::kMinScale, true},  // never below the smallest window
    };
    for (const Case& c : cases) {
        bool cut = !c.cut;
        EXPECT_NEAR(WindowLayout::start_scale(c.asked, c.desktop, c.usableW, c.usableH, 480, 800, cut), c.want, 1e-9)
            << c.asked << " on " << c.usableW << "x" << c.usableH << " at " << c.desktop;
        EXPECT_EQ(cut, c.cut) << c.asked << " on " << c.usableW << "x" << c.usableH;
    }
    // Cut to the height, the window is exactly the usable height.
    int w = 0, h = 0;
    WindowLayout::window_size(fit1080, 480, 800, w, h);
    EXPECT_EQ(h, 1080);
    int x = 0, y = 0;
    WindowLayout::place(w, h, {0, 0, 1920, 1080}, x, y);
    EXPECT_EQ(y, 0);
    WindowLayout::place(480, 828, {100, 30, 1820, 1050}, x, y);  // a panel on the left and on top
    EXPECT_EQ(x, 100 + (1820 - 480) / 2);
    EXPECT_EQ(y, 30 + (1050 - 828) / 2);
    WindowLayout::place(2000, 2000, {0, 40, 1920, 1040}, x, y);  // larger than the area: its top left corner
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 40);
}

TEST(WindowLayoutTest, ReadsTheDesktopsScaleAsToolkitsDo) {
    struct Case {
        const char* gdkScale;
        const char* resources;
        double want;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1},
        {nullptr, "", 1},
        {nullptr, "Xft.dpi:\t192\n", 2},
        {nullptr, "Xcursor.size:\t24\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {nullptr, "Xft.dpi: 96\nXft.dpi: 120", 1.25},  // the last one wins; no newline at the end
        {nullptr, "*Xft.dpi:\t192\n", 1},              // not the name toolkits read
        {nullptr, "Xft.dpi:\tlarge\n", 1},
        {nullptr, "Xft.dpi:\t9600\n", WindowLayout::kMaxScale},
        {nullptr, "Xft.dpi:\t20\n", WindowLayout::kMinScale},
        {"2", "Xft.dpi:\t96\n", 2},     // GDK_SCALE wins
        {"0", "Xft.dpi:\t144\n", 1.5},  // not a scale: Xft.dpi
        {"1.5", nullptr, 1},            // whole factors only
        {"", "Xft.dpi:\t192\n", 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WindowLayout::desktop_scale(c.gdkScale, c.resources), c.want)
            << (c.gdkScale ? c.gdkScale : "-") << " / " << (c.resources ? c.resources : "-");
}

TEST(WindowLayoutTest, StartsAtNinetyPercentOfTheDesktopHeightAndNeverAboveOne) {
    EXPECT_DOUBLE_EQ(WindowLayout::default_scale(3840, 2160, 480, 800), 1.0);
    EXPECT_NEAR(WindowLayout::default_scale(1366, 768, 480, 800), 0.9 * 768 / (800 + H), 1e-9);
    EXPECT_NEAR(WindowLayout::default_scale(400, 2000, 480, 800), 0.9 * 400 / 480, 1e-9);  // narrow desktop
    EXPECT_DOUBLE_EQ(WindowLayout::default_scale(0, 0, 480, 800), 1.0);                    // unknown desktop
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
