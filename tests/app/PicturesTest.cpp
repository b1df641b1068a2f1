// SPDX-License-Identifier: MIT
// The battery pictures as drawn at build time: every one of them has its art
// in the middle of the picture, so the status screen shows it centred.
#include "draw/Png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

TEST(Pictures, EachPictureHasItsArtInTheMiddle) {
    int count = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(ZELVORA_RES_DIR)) {
        if (e.path().extension() != ".png") continue;
        SCOPED_TRACE(e.path().string());
        osp::rt::Pixmap p;
        std::string why;
        ASSERT_TRUE(osp::rt::decode_png_file(e.path().string(), p, &why)) << why;
        int left = p.width, right = -1;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.pixels[std::size_t(y) * p.width + x] >> 24) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LE(left, right) << "an empty picture";
        EXPECT_LE(std::abs(left - (p.width - 1 - right)), 1) << "margins " << left << " and " << p.width - 1 - right;
        ++count;
    }
    EXPECT_EQ(count, 41);
}
