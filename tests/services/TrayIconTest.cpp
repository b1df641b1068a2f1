// SPDX-License-Identifier: MIT
// The tray icon at each size a tray asks for: the critical state red with
// a mark, any charge at least a visible bar, a bolt with strokes of two
// pixels edged dark, and an outline that stands out from a light and from
// a dark panel.
#include "services/tray/BatteryIcon.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using osp::rt::BatteryIconKey;
using osp::rt::draw_battery_icon;
using osp::rt::Pixmap;
namespace colour = osp::rt::icon_colour;

constexpr int kSizes[] = {16, 22, 32, 48};
constexpr std::uint32_t kLightPanel = 0xFFEDEDED, kDarkPanel = 0xFF2B2B2B;

std::uint32_t at(const Pixmap& p, int x, int y) { return p.pixels[std::size_t(y) * p.width + x]; }

int count(const Pixmap& p, std::uint32_t c, int x0 = 0, int x1 = 1 << 20) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = std::max(0, x0); x < std::min(p.width, x1); ++x) n += at(p, x, y) == c;
    return n;
}

// The icon over a panel: its grey level at a pixel.
int grey_over(std::uint32_t argb, std::uint32_t panel) {
    const int a = int(argb >> 24);
    int sum = 0;
    for (int shift = 0; shift < 24; shift += 8)
        sum += (int((argb >> shift) & 0xFF) * a + int((panel >> shift) & 0xFF) * (255 - a)) / 255;
    return sum / 3;
}

TEST(TrayIcon, CriticalIsRedAndMarkedAndAnyChargeShows) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const Pixmap critical = draw_battery_icon(BatteryIconKey{true, 1, false, 2}, size);
        // Red outline and bar, and a mark in the right half of the body.
        EXPECT_GT(count(critical, colour::kCritical), size * 2);
        EXPECT_GT(count(critical, colour::kCritical, size * 2 / 5, size * 3 / 4), size / 4) << "no mark";
        EXPECT_EQ(count(critical, colour::kOutline), 0) << "outlined red, not grey";

        // 1..10 % and 11..20 %: a bar at least two pixels wide on every row of the well.
        for (const BatteryIconKey& key : {BatteryIconKey{true, 1, false, 0}, BatteryIconKey{true, 2, false, 1}}) {
            const Pixmap p = draw_battery_icon(key, size);
            const std::uint32_t c = key.warning ? colour::kLow : colour::kNormal;
            int width = 0;
            for (int x = 0; x < size; ++x) width += at(p, x, size / 2) == c;
            EXPECT_GE(width, 2) << key.warning;
        }
        EXPECT_EQ(count(draw_battery_icon(BatteryIconKey{}, size), colour::kNormal), 0) << "unknown: empty";
    }
}

TEST(TrayIcon, TheOutlineStandsOutOnLightAndDarkPanels) {
    for (int size : kSizes)
        for (std::uint32_t panel : {kLightPanel, kDarkPanel}) {
            SCOPED_TRACE(testing::Message() << size << " px on " << std::hex << panel);
            const Pixmap p = draw_battery_icon(BatteryIconKey{true, 5, false, 0}, size);
            const int bg = grey_over(0, panel);
            // From each side towards the middle, before the light inside, some
            // pixel differs from the panel by more than half the grey scale.
            const auto edge_shows = [&](int x, int y, int dx, int dy) {
                for (; x >= 0 && y >= 0 && x < size && y < size; x += dx, y += dy) {
                    if (at(p, x, y) == colour::kInside || at(p, x, y) == colour::kNormal) return false;
                    if (std::abs(grey_over(at(p, x, y), panel) - bg) >= 140) return true;
                }
                return false;
            };
            EXPECT_TRUE(edge_shows(0, size / 2, 1, 0)) << "left";
            EXPECT_TRUE(edge_shows(size / 3, 0, 0, 1)) << "top";
            EXPECT_TRUE(edge_shows(size / 3, size - 1, 0, -1)) << "bottom";
        }
}

TEST(TrayIcon, TheBoltHasStrokesOfTwoPixelsEdgedDarkAndLeansAsABolt) {
    for (int size : kSizes) {
        SCOPED_TRACE(size);
        const Pixmap p = draw_battery_icon(BatteryIconKey{true, 6, true, 0}, size);
        int top = size, bottom = -1;
        double topX = 0, bottomX = 0;
        int topN = 0, bottomN = 0;
        for (int y = 0; y < size; ++y) {
            int run = 0, longest = 0;
            for (int x = 0; x < size; ++x) {
                const bool bolt = at(p, x, y) == colour::kBolt;
                run = bolt ? run + 1 : 0;
                longest = std::max(longest, run);
                if (!bolt) continue;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                (y < size / 2 ? topX : bottomX) += x;
                ++(y < size / 2 ? topN : bottomN);
                // Never straight against the fill or the inside: a dark edge between.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const std::uint32_t n = at(p, x + dx, y + dy);
                    EXPECT_TRUE(n == colour::kBolt || n == colour::kOutline) << x << "," << y;
                }
            }
            if (longest > 0 && y > top && y < bottom) EXPECT_GE(longest, 2) << "row " << y;
        }
        EXPECT_GE(bottom - top + 1, size * 6 / 10) << "too short to read";
        ASSERT_GT(topN * bottomN, 0);
        EXPECT_GT(topX / topN, bottomX / bottomN) << "from top right to bottom left";
    }
}

}  // namespace
