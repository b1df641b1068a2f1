// SPDX-License-Identifier: MIT
// A display that shows the screen at another size gets it drawn there: the
// shapes scaled and the text rendered at the scaled size, so that it stays
// sharp, where resampling the 480x800 frame would blur it.
#include "BenchSession.h"

#include "controls/Composer.h"
#include "lifecycle/Runtime.h"

#include <gtest/gtest.h>
#include <osp/Controls.h>

#include <cstdlib>

using osp::rt::Pixmap;
using osp::rt::Rect;

namespace {

int luminance(std::uint32_t argb) {
    return int((argb >> 16 & 0xFF) * 30 + (argb >> 8 & 0xFF) * 59 + (argb & 0xFF) * 11) / 100;
}

// Of the pixels inside r that are not background white, the share that are
// neither near black nor near white: the blur around each stroke.
double mid_tone_share(const Pixmap& p, const Rect& r) {
    long ink = 0, mid = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
            const int l = luminance(p.at(x, y));
            if (l >= 240) continue;
            ++ink;
            if (l > 48) ++mid;
        }
    return ink ? double(mid) / double(ink) : 1;
}

// Composes the current form as the runtime does.
void compose(osp::rt::Runtime& rt) { rt.screen().composer().compose(rt.screen(), rt.screen().current_form()); }

}  // namespace

TEST(DrawnScale, TheScreenIsDrawnAgainAtTheScaleWithSharperText) {
    BenchSession zelvora;
    osp::rt::Runtime& rt = zelvora.session().runtime();
    osp::rt::Composer& composer = rt.screen().composer();
    compose(rt);
    EXPECT_EQ(composer.drawn(), nullptr) << "nothing asked for another size";

    composer.draw_also_at(1.5);
    compose(rt);
    ASSERT_NE(composer.drawn(), nullptr);
    const Pixmap& drawn = *composer.drawn();
    const Pixmap& screen = composer.screen();
    ASSERT_EQ(drawn.width, 720);
    ASSERT_EQ(drawn.height, 1200);
    EXPECT_EQ(composer.changed_rows().top, 0) << "a new scale draws the whole frame";
    EXPECT_EQ(composer.changed_rows().bottom, 799);

    // Flat areas come out in the same colours: the title bar, the client
    // area, the softkey bar.
    for (const auto& [x, y] : {std::pair{30, 60}, std::pair{470, 200}, std::pair{240, 790}})
        EXPECT_EQ(drawn.at(x * 3 / 2, y * 3 / 2), screen.at(x, y)) << "at " << x << ", " << y;

    // The estimates' texts: rendered at 1.5x they have fewer blurred pixels
    // than the 1x frame scaled up to the same size.
    Pixmap resampled(drawn.width, drawn.height, 0xFF000000u);
    osp::rt::blit_scaled(resampled, resampled.bounds(), screen, resampled.bounds());
    const Rect texts{15, 630, 690, 330};  // the list's first rows, at 1.5x
    const double sharp = mid_tone_share(drawn, texts), blurred = mid_tone_share(resampled, texts);
    EXPECT_LT(sharp, blurred * 0.85) << "drawn " << sharp << ", resampled " << blurred;

    // At rest nothing changes in either; a change reaches both.
    compose(rt);
    EXPECT_TRUE(composer.changed_rows().empty());
    const Pixmap before = drawn;
    rt.screen().current_form()->SetTitleText(L"Battery");
    compose(rt);
    EXPECT_FALSE(composer.changed_rows().empty());
    EXPECT_NE(composer.drawn()->pixels, before.pixels);

    composer.draw_also_at(1);
    compose(rt);
    EXPECT_EQ(composer.drawn(), nullptr);
}
