// SPDX-License-Identifier: MIT
// Exact pixel comparison for the drawing tests: a failure names the first
// pixel that differs.
#pragma once

#include "draw/Pixmap.h"

#include <gtest/gtest.h>

namespace osp::rt::test {

inline ::testing::AssertionResult same_pixels(const Pixmap& got, const Pixmap& want) {
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure()
               << "size " << got.width << "x" << got.height << ", want " << want.width << "x" << want.height;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.at(x, y) != want.at(x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << "," << y << "): " << std::hex
                                                     << got.at(x, y) << ", want " << want.at(x, y);
    return ::testing::AssertionSuccess();
}

}  // namespace osp::rt::test
