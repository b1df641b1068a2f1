// SPDX-License-Identifier: MIT
// The estimates list draws each element at one size whatever the level or
// charging state it started in, keeps its text out of the scroll bar's lane,
// and shows its row separators at every scale a window allows.
#include "BenchSession.h"

#include "controls/Composer.h"
#include "controls/CustomList.h"
#include "controls/Theme.h"
#include "draw/Surface.h"
#include "lifecycle/Runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

using osp::rt::Pixmap;
using osp::rt::Rect;

namespace {

// The list on the 480x800 screen: the client area's top (92 px under the
// title bar) plus its place in the client area.
constexpr Rect kList{0, 412, 480, 240};

bool ink(std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x80; }

// The box around the dark pixels inside r.
Rect ink_box(const Pixmap& p, const Rect& r) {
    int x0 = r.x + r.w, y0 = r.y + r.h, x1 = -1, y1 = -1;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (ink(p.at(x, y))) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

void compose(osp::rt::Runtime& rt) { rt.screen().composer().compose(rt.screen(), rt.screen().current_form()); }

}  // namespace

TEST(ListSizing, TheFirstNumberIsMeasuredAWholeDigitGroupWide) {
    const std::pair<const char*, const char*> cases[] = {
        {"99hr 00min", "000hr 00min"}, {"103hr 30min", "000hr 00min"}, {"1234hr", "000000hr"},
        {"v2.10", "v000.00"},          {"Talk time", "Talk time"},     {"", ""},
    };
    for (const auto& [text, measured] : cases) EXPECT_EQ(osp::rt::Theme::column_measure(text), measured) << text;
}

// 22 % is the last level whose stand-by time has two digits of hours: a
// first frame there once sized the value column larger for the whole run.
TEST(ListSizing, TheValueColumnHasOneSizeWhateverTheFirstFrameShowed) {
    const Rect value{300, kList.y, 180, 80};  // the first row's value
    Rect first{};
    for (int level : {23, 22, 1, 100, 60}) {
        for (bool charging : {false, true}) {
            BenchSession zelvora(level);
            if (charging) {
                zelvora.session().set_charger(true);
                zelvora.session().advance(5000);
            }
            const Rect box = ink_box(zelvora.session().screen(), value);
            ASSERT_FALSE(box.empty()) << "no text where the first estimate stands";
            if (first.empty()) first = box;
            EXPECT_EQ(box.w, first.w) << level << (charging ? " % charging" : " %");
            EXPECT_EQ(box.h, first.h) << level << (charging ? " % charging" : " %");
        }
    }
}

TEST(ListSizing, NoTextRunsIntoTheScrollBarsLane) {
    // At 100 % the stand-by row says "450hr 00min", the widest of the run.
    BenchSession zelvora(100);
    osp::rt::Session& s = zelvora.session();
    for (int step = 0; step < 3; ++step) {
        const Pixmap& screen = s.screen();
        constexpr int kLane = osp::rt::ListImpl::kScrollLane;
        const Rect text{0, kList.y, kList.w - kLane, kList.h};
        const Rect lane{kList.w - kLane, kList.y, kLane, kList.h};
        EXPECT_FALSE(ink_box(screen, text).empty()) << "step " << step;
        EXPECT_TRUE(ink_box(screen, lane).empty()) << "text in the scroll bar's lane at step " << step;
        // The lane's clear columns either side of the bar are the list's own
        // white, but where a row's separator crosses them.
        for (int y = lane.y; y < lane.y + lane.h; ++y)
            for (int x : {lane.x, lane.x + 1, lane.x + 2, lane.x + 7, lane.x + 8, lane.x + 9}) {
                const std::uint32_t p = screen.at(x, y);
                ASSERT_TRUE(p == 0xFFFFFFFFu || p == osp::rt::Theme::kDivider)
                    << std::hex << p << " at " << std::dec << x << ", " << y << " step " << step;
            }
        s.scroll(240, 500, 120);
        s.advance(100);
    }
}

TEST(ListSizing, SeparatorsShowAtEveryScaleTheWindowAllows) {
    BenchSession zelvora;
    osp::rt::Runtime& rt = zelvora.session().runtime();
    // Three rows end inside the list's 240 px: at 491, 571 and 651.
    for (double scale : {0.6, 0.65, 0.7, 0.75, 0.8, 0.9, 1.25, 1.5, 2.0}) {
        rt.screen().composer().draw_also_at(scale);
        compose(rt);
        const Pixmap& drawn = *rt.screen().composer().drawn();
        const int x = int(240 * scale);
        int lines = 0;
        bool in = false;
        const Rect area = osp::rt::Surface::scaled(kList, scale);
        for (int y = area.y; y < area.y + area.h; ++y) {
            const bool line = drawn.at(x, y) == osp::rt::Theme::kDivider;
            lines += line && !in;
            in = line;
        }
        EXPECT_EQ(lines, 3) << "at " << scale << "x";
    }
}

// Drawn again at a window's scale, the text is rendered at that size: the
// column still has one size, whichever row and level.
TEST(ListSizing, TheValueColumnHasOneSizeAtEveryDrawnScale) {
    for (double scale : {0.6, 0.75, 1.25, 1.5, 2.0}) {
        Rect first{};
        for (int level : {23, 22, 100, 1}) {
            BenchSession zelvora(level);
            osp::rt::Session& s = zelvora.session();
            s.scroll(240, 500, 1000);  // to the last rows: stand-by and Wi-Fi
            s.advance(100);
            osp::rt::Runtime& rt = s.runtime();
            rt.screen().composer().draw_also_at(scale);
            compose(rt);
            const Pixmap& drawn = *rt.screen().composer().drawn();
            // The last row's value (Wi-Fi), and the one above (stand-by), at the drawn scale.
            for (int row : {1, 2}) {
                const Rect value = osp::rt::Surface::scaled({300, kList.y + kList.h - 80 * row, 170, 80}, scale);
                const Rect box = ink_box(drawn, value);
                ASSERT_FALSE(box.empty()) << scale << "x, " << level << " %, row " << row;
                if (first.empty()) first = box;
                EXPECT_EQ(box.h, first.h) << scale << "x, " << level << " %, row " << row;
            }
        }
    }
}
