// SPDX-License-Identifier: MIT
// Text through the real font: measuring, placing, clipping, caching and the
// font lookup (OSP_FONT, fontconfig).
#include "draw/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace osp::rt;

namespace {

// Renders short strings onto white pixmaps and judges them by where the non-white pixels land, so
// no reference images are needed. The drawing tests hand the pixmap to ink_of and compare its
// bounding box and darkest value with limits worked out from text_width and the box. OSP_FONT and
// the loaded font are shared by the whole process, so the fixture resets both around each test. A
// test that changes OSP_FONT midway has to call text_shutdown before its next text call, or the
// font already loaded may answer.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Starts inside out (min 1 << 30, max -1), so the first inked pixel sets all four bounds and any()
// can test maxX alone. Bounds are inclusive, hence the + 1 where a test needs the right or bottom
// edge.
struct Ink {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    int darkest = 255;
    bool any() const { return maxX >= 0; }
};

Ink ink_of(const Pixmap& p) {
    Ink ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.at(x, y);
            if (v == kWhite) continue;
            ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
            // The low byte stands for the whole pixel because these tests draw black on white,
            // where all colour channels darken together.
            ink.darkest = std::min<int>(ink.darkest, int(v & 0xFF));
        }
    return ink;
}

// Each test starts from the default font lookup and leaves it so.
class Text : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("OSP_FONT");
        text_shutdown();
    }
    void TearDown() override {
        unsetenv("OSP_FONT");
        text_shutdown();
    }
    TextStyle style{20, 0xFF000000u, Weight::Regular};
};

}  // namespace

TEST_F(Text, WidthGrowsWithLengthAndBoldIsWider) {
    ASSERT_TRUE(text_available());
    EXPECT_EQ(text_width("", style), 0);
    int last = 0;
    // Each string extends the one before, so every added piece must widen the text strictly.
    for (const char* s : {"W", "Wi", "Wifi", "Wifi 08hr", "Wifi 08hr 20min"}) {
        const int w = text_width(s, style);
        EXPECT_GT(w, last) << s;
        last = w;
    }
    TextStyle bold = style;
    bold.weight = Weight::Bold;
    EXPECT_GT(text_width("Recharge time", bold), text_width("Recharge time", style));
    TextStyle big = style;
    big.pixelSize = 40;
    // Doubling pixelSize from 20 to 40 should double the width; the 4 pixels leave room for
    // rounding at each size.
    EXPECT_NEAR(text_width("Recharge time", big), 2 * text_width("Recharge time", style), 4);
    EXPECT_GT(text_ascent(style), 0);
    EXPECT_GT(text_descent(style), 0);
    EXPECT_LE(text_ascent(style) + text_descent(style), 2 * style.pixelSize);
}

TEST_F(Text, DrawsInsideTheBoxAlignedAsAsked) {
    const Rect box{20, 10, 160, 40};
    const int width = text_width("08hr 20min", style);
    struct Case {
        Align align;
        int left;
    };
    // Expected left edges follow from the measured width. Were it 100, the 160 wide box at x 20
    // would give 20 for Left, 20 + 30 = 50 for Center and 20 + 60 = 80 for Right.
    const Case cases[] = {
        {Align::Left, box.x}, {Align::Center, box.x + (box.w - width) / 2}, {Align::Right, box.x + box.w - width}};
    for (const Case& c : cases) {
        Pixmap p(200, 60, kWhite);
        ASSERT_TRUE(draw_text(p, box, "08hr 20min", style, c.align, p.bounds()));
        const Ink ink = ink_of(p);
        ASSERT_TRUE(ink.any());
        EXPECT_LT(ink.darkest, 64);  // solid strokes, not just faint antialiasing
        EXPECT_GE(ink.minX, box.x);
        EXPECT_LT(ink.maxX, box.x + box.w);
        EXPECT_GE(ink.minY, box.y);
        EXPECT_LT(ink.maxY, box.y + box.h);
        // Glyphs usually carry a little blank space at their sides, so the ink may start or end a
        // few pixels away from the measured edges.
        EXPECT_NEAR(ink.minX, c.left, 3) << int(c.align);
        EXPECT_NEAR(ink.maxX + 1, c.left + width, 3) << int(c.align);
        // Vertically centred: the ink's middle lies near the box's.
        EXPECT_NEAR((ink.minY + ink.maxY + 1) / 2.0, box.y + box.h / 2.0, 4);
    }
}

TEST_F(Text, TooWideTextIsCutAtTheBoxAndTheClip) {
    const char* text = "Recharge time 02hr 00min";
    // The text must be wider than the 60 pixel box, or the first case below would cut nothing.
    ASSERT_GT(text_width(text, style), 60);
    struct Case {
        Rect box, clip, visible;
    };
    // visible is the overlap of box, clip and the 200x40 pixmap. In the last case the box spans x
    // -30 to 70 and y -10 to 20, which leaves 70x20 at the origin.
    const Case cases[] = {
        {{10, 5, 60, 30}, {0, 0, 200, 40}, {10, 5, 60, 30}},     // the box cuts
        {{10, 5, 180, 30}, {30, 0, 20, 40}, {30, 5, 20, 30}},    // the clip cuts
        {{-30, -10, 100, 30}, {0, 0, 200, 40}, {0, 0, 70, 20}},  // off the pixmap's edge
    };
    for (const Case& c : cases) {
        for (Align align : {Align::Left, Align::Center, Align::Right}) {
            Pixmap p(200, 40, kWhite);
            ASSERT_TRUE(draw_text(p, c.box, text, style, align, c.clip));
            const Ink ink = ink_of(p);
            ASSERT_TRUE(ink.any());
            EXPECT_GE(ink.minX, c.visible.x);
            EXPECT_LT(ink.maxX, c.visible.x + c.visible.w);
            EXPECT_GE(ink.minY, c.visible.y);
            EXPECT_LT(ink.maxY, c.visible.y + c.visible.h);
        }
    }
    // Too wide for its box, the text starts at the box's left edge whatever the alignment.
    Pixmap left(200, 40, kWhite), right(200, 40, kWhite);
    draw_text(left, {10, 5, 60, 30}, text, style, Align::Left, left.bounds());
    draw_text(right, {10, 5, 60, 30}, text, style, Align::Right, right.bounds());
    EXPECT_EQ(left.pixels, right.pixels);
}

TEST_F(Text, ColourAlphaScalesTheInk) {
    Pixmap p(100, 40, kWhite);
    TextStyle half = style;
    half.argb = 0x80000000u;
    ASSERT_TRUE(draw_text(p, p.bounds(), "Hi", half, Align::Left, p.bounds()));
    const Ink ink = ink_of(p);
    // Alpha 0x80 is 128 of 255, so solid black over white leaves 255 - 128 = 127.
    EXPECT_NEAR(ink.darkest, 127, 2);
}

TEST_F(Text, InvalidUtf8DrawsReplacementCharacters) {
    // 0xFF never occurs in valid UTF-8, so it must measure like U+FFFD, encoded as EF BF BD. The
    // literals are split before "b" because b is a hex digit and would otherwise join the escape.
    EXPECT_EQ(text_width("a\xFF"
                         "b",
                         style),
              text_width("a\xEF\xBF\xBD"
                         "b",
                         style));
    // Rules out a decoder that silently drops the bad byte.
    EXPECT_GT(text_width("a\xFF"
                         "b",
                         style),
              text_width("ab", style));
}

TEST_F(Text, SecondDrawAndReloadedFontDrawTheSame) {
    const auto draw = [&] {
        Pixmap p(160, 40, kWhite);
        draw_text(p, p.bounds(), "Stand by 99hr", style, Align::Center, p.bounds());
        return p.pixels;
    };
    const auto first = draw();
    EXPECT_EQ(draw(), first);  // from the cache
    text_shutdown();
    EXPECT_EQ(draw(), first);  // rendered afresh
}

// Whatever OSP_FONT names that FreeType cannot use as a font falls back to
// DejaVu Sans with one line saying so, and never waits (a FIFO would block
// an open for ever: the alarm ends such a run as a failure).
TEST_F(Text, FontLookup) {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/draw_test_font_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Taken while OSP_FONT is unset, this is the default font's width, which each unusable font
    // below must reproduce.
    const int fallbackWidth = text_width("Recharge time", style);
    ASSERT_GT(fallbackWidth, 0);

    std::ofstream(dir + "/garbage.ttf") << "this is not a font\n";
    std::ofstream(dir + "/empty.ttf");
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing system font would read as an empty string and turn the truncated case into a
        // second empty file.
        ASSERT_GT(font.size(), 1000u);
        std::ofstream(dir + "/truncated.ttf", std::ios::binary) << font.substr(0, font.size() / 2);
    }
    ASSERT_EQ(mkfifo((dir + "/fifo.ttf").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir + "/folder.ttf").c_str(), 0700), 0);
    const std::string bad[] = {dir + "/garbage.ttf", dir + "/empty.ttf", dir + "/truncated.ttf", dir + "/fifo.ttf",
                               dir + "/folder.ttf",  "/dev/zero",        "/nonexistent/font.ttf"};
    alarm(60);
    for (const std::string& font : bad) {
        setenv("OSP_FONT", font.c_str(), 1);
        text_shutdown();
        // The capture spans only text_available, so the single fallback line has to be written by
        // that first call after the shutdown.
        testing::internal::CaptureStderr();
        Pixmap p(50, 20, kWhite);
        EXPECT_TRUE(text_available()) << font;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(draw_text(p, p.bounds(), "x", style, Align::Left, p.bounds())) << font;
        EXPECT_TRUE(ink_of(p).any()) << font;
        EXPECT_EQ(text_width("Recharge time", style), fallbackWidth) << font;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("OSP_FONT=" + font), std::string::npos) << err;
        EXPECT_NE(err.find("using DejaVu Sans"), std::string::npos) << err;
    }
    // Cancels the pending alarm, which would otherwise kill the process during a later test.
    alarm(0);
    std::filesystem::remove_all(dir);
    const int regular = fallbackWidth;

    // OSP_FONT names the one file used for both weights.
    TextStyle bold = style;
    bold.weight = Weight::Bold;
    unsetenv("OSP_FONT");
    text_shutdown();
    const int boldWidth = text_width("Recharge time", bold);
    // If both weights measured the same, the two checks below could not tell which file was used.
    ASSERT_NE(regular, boldWidth);
    setenv("OSP_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 1);
    text_shutdown();
    EXPECT_EQ(text_width("Recharge time", style), boldWidth);
    EXPECT_EQ(text_width("Recharge time", bold), boldWidth);
}
