// SPDX-License-Identifier: MIT
// Exact pixels of the drawing primitives on small pixmaps.
#include "draw/Pixmap.h"
#include "SamePixels.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

using namespace osp::rt;
using osp::rt::test::same_pixels;

namespace {

// Pixels are 0xAARRGGBB with colour not premultiplied by alpha, so half-transparent red is written
// 0x80FF0000, not 0x80800000.
constexpr std::uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// Builds an expected or source image from literals listed row by row, top row first. The assign
// replaces the whole buffer and nothing checks its length, so a list must hold exactly w * h
// values or the buffer no longer matches the stated size.
Pixmap from_rows(int w, int h, std::initializer_list<std::uint32_t> px) {
    Pixmap p(w, h);
    p.pixels.assign(px);
    return p;
}

}  // namespace

TEST(Rect, Intersect) {
    struct Case {
        Rect a, b, want;
    };
    // In the last case the second rectangle ends at -2000000000 + 2100000000 = 100000000, far
    // right of 480, so the full width of 480 is kept while the height drops to 10.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},                           // contained
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 0}},                         // touching edges share nothing
        {{0, 0, 10, 10}, {-5, -5, 3, 3}, {-2, -2, 0, 0}},                       // disjoint
        {{0, 0, 480, 800}, {-2000000000, 0, 2100000000, 10}, {0, 0, 480, 10}},  // no overflow
    };
    for (const Case& c : cases) {
        const Rect r = c.a.intersect(c.b);
        EXPECT_EQ(r.empty(), c.want.empty());
        // An empty result is compared by emptiness alone. Where it lies is left open, so the
        // positions written in the touching and disjoint cases are not checked.
        if (!c.want.empty()) {
            EXPECT_EQ(r.x, c.want.x);
            EXPECT_EQ(r.y, c.want.y);
            EXPECT_EQ(r.w, c.want.w);
            EXPECT_EQ(r.h, c.want.h);
        }
    }
}

TEST(FillRect, OpaqueStoresAndClipsToClipAndBounds) {
    Pixmap p(4, 4, kWhite);
    // The rectangle covers columns -2 to 1 and rows 1 to 10. The pixmap's left edge leaves columns
    // 0 and 1, and the clip, three rows high, leaves rows 1 and 2.
    fill_rect(p, {-2, 1, 4, 10}, kRed, {0, 0, 4, 3});
    const Pixmap want = from_rows(4, 4,
                                  {kWhite, kWhite, kWhite, kWhite,  //
                                   kRed, kRed, kWhite, kWhite,      //
                                   kRed, kRed, kWhite, kWhite,      //
                                   kWhite, kWhite, kWhite, kWhite});
    EXPECT_TRUE(same_pixels(p, want));
}

TEST(FillRect, BlendsNonPremultipliedSourceOver) {
    struct Case {
        std::uint32_t dst, src, want;
    };
    // Worked for the third case: alpha is 128 + 128 * 127 / 255, about 192 (C0). Red is then 128
    // of that 192 parts and blue the remaining 64, which scaled back to 255 gives AA and 55. In
    // the first case white keeps 127/255 of its green and blue, hence 7F.
    const Case cases[] = {
        {kWhite, 0x80FF0000u, 0xFFFF7F7Fu},       // half red over opaque white
        {0x00000000u, 0x80FF0000u, 0x80FF0000u},  // over nothing: the source itself
        {0x800000FFu, 0x80FF0000u, 0xC0AA0055u},  // both translucent: alpha grows, colours mix
        {kBlue, 0x00FF0000u, kBlue},              // invisible source changes nothing
        {0x00123456u, 0xFF00FF00u, 0xFF00FF00u},  // opaque source replaces
    };
    for (const Case& c : cases) {
        Pixmap p(1, 1, c.dst);
        fill_rect(p, p.bounds(), c.src, p.bounds());
        EXPECT_EQ(p.at(0, 0), c.want) << std::hex << c.src << " over " << c.dst;
    }
}

TEST(BlitScaled, OneToOneCopiesOpaqueBlendsTranslucentSkipsTransparent) {
    // The third pixel has zero alpha but a magenta colour, so a copy that ignored alpha would show
    // up against the white target.
    const Pixmap src = from_rows(2, 2, {kRed, 0x800000FFu, 0x00FF00FFu, kBlack});
    Pixmap p(3, 3, kWhite);
    blit_scaled(p, {1, 1, 2, 2}, src, p.bounds());
    const Pixmap want = from_rows(3, 3,
                                  {kWhite, kWhite, kWhite,     //
                                   kWhite, kRed, 0xFF7F7FFFu,  //
                                   kWhite, kWhite, kBlack});
    EXPECT_TRUE(same_pixels(p, want));
}

TEST(BlitScaled, OneToOnePartlyOffScreenShowsTheMatchingSourcePart) {
    const Pixmap src = from_rows(3, 2, {1u << 24 | 1, 0xFF000002u, 0xFF000003u, 0xFF000004u, 0xFF000005u, 0xFF000006u});
    Pixmap p(2, 2, kWhite);
    // Source column 0 and row 0 fall off the target, so the last two pixels of the second source
    // row land in the target's top row. The target's bottom row is not covered and stays white.
    blit_scaled(p, {-1, -1, 3, 2}, src, p.bounds());
    EXPECT_TRUE(same_pixels(p, from_rows(2, 2, {0xFF000005u, 0xFF000006u, kWhite, kWhite})));
}

TEST(BlitScaled, BilinearEnlargement) {
    const Pixmap src = from_rows(2, 1, {kRed, kBlue});
    Pixmap p(4, 1, kWhite);
    blit_scaled(p, {0, 0, 4, 1}, src, p.bounds());
    // Pixel centres are mapped back to the source: target pixel 1 lies at (1 + 0.5) * 2 / 4 - 0.5
    // = 0.25, so it is three quarters red (BF) and one quarter blue (40). The outer two fall
    // beyond the source centres and take the end colours.
    EXPECT_TRUE(same_pixels(p, from_rows(4, 1, {kRed, 0xFFBF0040u, 0xFF4000BFu, kBlue})));
}

TEST(BlitScaled, TransparentNeighboursDoNotDarkenColour) {
    // The transparent pixel's green must not leak into the interpolated edge.
    const Pixmap src = from_rows(2, 1, {kRed, 0x0000FF00u});
    // The target starts fully transparent, so what is drawn over it comes out as the interpolated
    // pixel itself: red at three quarters and one quarter alpha, its colour still full red.
    Pixmap p(4, 1, 0);
    blit_scaled(p, {0, 0, 4, 1}, src, p.bounds());
    EXPECT_TRUE(same_pixels(p, from_rows(4, 1, {kRed, 0xBFFF0000u, 0x40FF0000u, 0})));
}

TEST(BlitScaled, AreaAveragingWhenShrinking) {
    // Each target pixel averages a 2 by 2 block of the source, and each block here is of one
    // colour, so any bleeding across the middle would turn the result grey.
    const Pixmap halves = from_rows(4, 2, {kWhite, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack, kBlack});
    Pixmap p(2, 1, kRed);
    blit_scaled(p, {0, 0, 2, 1}, halves, p.bounds());
    EXPECT_TRUE(same_pixels(p, from_rows(2, 1, {kWhite, kBlack})));

    const Pixmap threeWhite = from_rows(2, 2, {kWhite, kWhite, kWhite, kBlack});
    Pixmap q(1, 1, kRed);
    blit_scaled(q, {0, 0, 1, 1}, threeWhite, q.bounds());
    // Three white pixels of four average to 255 * 3 / 4, about 191, which is BF.
    EXPECT_EQ(q.at(0, 0), 0xFFBFBFBFu);
}

TEST(RoundRect, CornersAntialiasedAndSymmetric) {
    Pixmap p(10, 10, kWhite);
    fill_round_rect(p, p.bounds(), 3, kBlack, p.bounds());
    EXPECT_EQ(p.at(0, 0), kWhite);  // outside the corner arc
    EXPECT_EQ(p.at(1, 1), kBlack);
    EXPECT_EQ(p.at(0, 5), kBlack);  // straight edges are sharp
    EXPECT_EQ(p.at(5, 5), kBlack);
    // Only partial coverage is required here, so the exact antialiasing weight may change without
    // breaking the test.
    const std::uint32_t edge = p.at(0, 1);  // on the arc: partly covered
    EXPECT_NE(edge, kWhite);
    EXPECT_NE(edge, kBlack);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(p.at(x, y), p.at(9 - x, y)) << x << "," << y;
            ASSERT_EQ(p.at(x, y), p.at(x, 9 - y)) << x << "," << y;
        }
}

TEST(RoundRect, RadiusClampedAndZeroIsARectangle) {
    Pixmap huge(10, 4, kWhite), two(10, 4, kWhite), zero(10, 4, kWhite), plain(10, 4, kWhite);
    // A radius of 100 is cut to half the shorter side, 4 / 2 = 2, and so must match the drawing
    // with radius 2.
    fill_round_rect(huge, huge.bounds(), 100, kBlack, huge.bounds());
    fill_round_rect(two, two.bounds(), 2, kBlack, two.bounds());
    // A translucent colour is used because a pixel painted twice would come out darker than in the
    // plain rectangle; an opaque one would hide that.
    fill_round_rect(zero, zero.bounds(), 0, 0x80FF0000u, zero.bounds());
    fill_rect(plain, plain.bounds(), 0x80FF0000u, plain.bounds());
    EXPECT_TRUE(same_pixels(huge, two));
    EXPECT_TRUE(same_pixels(zero, plain));
}

TEST(Circle, FilledAntialiasedSymmetricWithinItsBox) {
    Pixmap p(10, 10, kWhite);
    // The centre (5, 5) is the corner shared by four pixels, not the middle of one. Radius 4
    // therefore spans pixels 1 to 8, leaves a border one pixel wide untouched, and mirrors x onto
    // 9 - x.
    fill_circle(p, 5, 5, 4, kBlack, p.bounds());
    EXPECT_EQ(p.at(5, 5), kBlack);
    EXPECT_EQ(p.at(4, 4), kBlack);
    EXPECT_EQ(p.at(1, 1), kWhite);
    int partial = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            if (x == 0 || y == 0 || x == 9 || y == 9) {
                ASSERT_EQ(p.at(x, y), kWhite) << x << "," << y;
            }
            ASSERT_EQ(p.at(x, y), p.at(9 - x, y));
            // Together with the left-right mirror above, this swap of x and y also implies the
            // top-bottom mirror.
            ASSERT_EQ(p.at(x, y), p.at(y, x));
            partial += p.at(x, y) != kWhite && p.at(x, y) != kBlack;
        }
    // A circle with hard edges would pass the symmetry checks, so at least one blended pixel is
    // demanded.
    EXPECT_GT(partial, 0);
}

// Every primitive, drawn under a clip, equals its unclipped drawing inside
// the clip and leaves everything outside alone.
TEST(Clip, EveryPrimitiveHonoursTheClip) {
    // Alpha climbs from 0 to 35 * 7 = 245, so the blits meet a different translucency at each
    // source pixel.
    Pixmap pattern(6, 6);
    for (int i = 0; i < 36; ++i)
        pattern.pixels[std::size_t(i)] = (std::uint32_t(i * 7) << 24) | std::uint32_t(i * 4567);
    std::array<std::uint32_t, 256> palette{};
    // The shift is done on an unsigned value, so i * 37 wraps to its low eight bits. As 37 is odd,
    // the 256 entries take each alpha value once.
    for (int i = 0; i < 256; ++i) palette[std::size_t(i)] = (std::uint32_t(i * 37) << 24) | std::uint32_t(i * 7919);
    // The 66 indices are the 11 by 6 picture drawn by the indexed blit below.
    std::vector<std::uint8_t> paletteIndices(66);
    for (int i = 0; i < 66; ++i) paletteIndices[std::size_t(i)] = std::uint8_t(i * 13);
    using Draw = std::function<void(Pixmap&, const Rect&)>;
    const std::pair<const char*, Draw> prims[] = {
        {"fill_rect",
         [](Pixmap& p, const Rect& c) {
             fill_rect(p, {1, 1, 10, 10}, 0x80FF0000u, c);
         }},
        {"round_rect",
         [](Pixmap& p, const Rect& c) {
             fill_round_rect(p, {0, 0, 12, 12}, 5, 0xFF0000FFu, c);
         }},
        {"circle", [](Pixmap& p, const Rect& c) { fill_circle(p, 6, 6, 5, 0xC000FF00u, c); }},
        {"blit 1:1",
         [&](Pixmap& p, const Rect& c) {
             blit_scaled(p, {2, 2, 6, 6}, pattern, c);
         }},
        {"blit up",
         [&](Pixmap& p, const Rect& c) {
             blit_scaled(p, {-1, 0, 13, 11}, pattern, c);
         }},
        {"blit down",
         [&](Pixmap& p, const Rect& c) {
             blit_scaled(p, {3, 3, 2, 3}, pattern, c);
         }},
        {"blit indexed",
         [&](Pixmap& p, const Rect& c) { blit_indexed(p, -2, 1, paletteIndices.data(), 11, 6, palette.data(), c); }},
    };
    const std::uint32_t bg = 0xFF808080u;
    const Rect clip{3, 4, 5, 4};
    for (const auto& [name, draw] : prims) {
        Pixmap whole(12, 12, bg), clipped(12, 12, bg);
        draw(whole, whole.bounds());
        // A scaled blit must take its sample positions from the full destination rectangle, not
        // from the clipped part; otherwise its pixels inside the clip would differ from the whole
        // drawing.
        draw(clipped, clip);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(clipped.at(x, y), clip.contains(x, y) ? whole.at(x, y) : bg)
                    << name << " at " << x << "," << y;
    }
}

// A palette picture drawn from its indices looks exactly like its widened
// pixels drawn 1:1: opaque, translucent and clear entries, runs of one index
// (the fill fast path) and a row that is not a multiple of eight, partly off
// the target.
TEST(BlitIndexed, EqualsTheWidenedPictureDrawnOneToOne) {
    std::array<std::uint32_t, 256> palette{};
    palette[0] = 0x00000000u;
    palette[1] = 0xFF2060A0u;
    palette[2] = 0x80FF8000u;
    palette[3] = 0xFFFFFFFFu;
    const int w = 21, h = 5;
    std::vector<std::uint8_t> indices(std::size_t(w) * h);
    for (int i = 0; i < w * h; ++i) indices[std::size_t(i)] = std::uint8_t(i < 16 ? 1 : (i * i) % 4);
    Pixmap wide(w, h);
    for (int y = 0; y < h; ++y)
        widen_indices(wide.pixels.data() + std::size_t(y) * w, indices.data() + std::size_t(y) * w, std::size_t(w),
                      palette.data());
    // The first position just fits, as 3 + 21 = 24. The second loses four columns on the left and
    // the top row, the third seven columns on the right and the bottom two rows.
    for (const Rect at : {Rect{3, 2, w, h}, Rect{-4, -1, w, h}, Rect{10, 6, w, h}}) {
        Pixmap want(24, 9, 0xFF404040u), got(24, 9, 0xFF404040u);
        // The destination has the source's own size, so this takes the 1:1 drawing checked in the
        // BlitScaled tests and serves as the reference.
        blit_scaled(want, at, wide, want.bounds());
        blit_indexed(got, at.x, at.y, indices.data(), w, h, palette.data(), got.bounds());
        EXPECT_TRUE(same_pixels(got, want)) << "at " << at.x << "," << at.y;
    }
}
