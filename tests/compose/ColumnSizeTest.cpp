// SPDX-License-Identifier: MIT
// A list column keeps its text size from one refresh to the next while its
// texts fit, so the estimates do not jump in size as their digits change.
#include "BenchSession.h"

#include "controls/Composer.h"
#include "controls/Theme.h"
#include "lifecycle/Runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(ColumnSize, KeptWhileItFitsSmallerOnlyWhenItMust) {
    osp::rt::Theme theme;
    struct Step {
        int id, fitsNow, want;
    };
    const Step steps[] = {
        {2, 26, 26},  // first drawn: the largest that fits
        {2, 27, 26},  // shorter texts: the column stays as it was
        {2, 24, 24},  // a text no longer fits: smaller
        {2, 26, 24},  // and stays so while everything fits
        {1, 30, 30},  // another column is its own
    };
    for (const Step& s : steps)
        EXPECT_EQ(theme.column_size(s.id, 30, 200, s.fitsNow), s.want) << s.id << " " << s.fitsNow;
}

namespace {

// Height of the ink in the first estimate's value (its right half).
int value_ink_height(const osp::rt::Pixmap& screen) {
    int top = screen.height, bottom = -1;
    for (int y = 412; y < 490; ++y)
        for (int x = 300; x < 470; ++x) {
            const std::uint32_t p = screen.pixels[std::size_t(y) * screen.width + x];
            if (((p >> 16) & 0xFF) < 0x80) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return bottom - top;
}

}  // namespace

TEST(ColumnSize, TheEstimatesKeepTheirSizeAcrossRefreshes) {
    BenchSession zelvora;
    std::vector<int> heights;
    for (int level : {40, 17, 100, 55, 1}) {
        zelvora.session().set_battery_level(level);
        zelvora.session().advance(5000);
        heights.push_back(value_ink_height(zelvora.session().screen()));
    }
    ASSERT_GT(heights[0], 10) << "no text found where the first estimate stands";
    for (int h : heights) EXPECT_EQ(h, heights[0]) << testing::PrintToString(heights);
}
