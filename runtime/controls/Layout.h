// SPDX-License-Identifier: MIT
// The device's screen and the fixed parts of a form.
#pragma once

#include "draw/Pixmap.h"

namespace osp::rt::layout {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 800;
constexpr int kIndicatorHeight = 30;  // clock and battery strip
constexpr int kTitleHeight = 62;      // below the strip; 92 together
constexpr int kTopBarHeight = kIndicatorHeight + kTitleHeight;
constexpr int kSoftkeyBarHeight = 78;

inline Rect screen() { return {0, 0, kScreenWidth, kScreenHeight}; }
inline Rect softkey_bar() { return {0, kScreenHeight - kSoftkeyBarHeight, kScreenWidth, kSoftkeyBarHeight}; }
// Softkey 0 on the left half, softkey 1 on the right, as on the phone.
inline Rect softkey(int index) {
    const Rect bar = softkey_bar();
    return {index == 0 ? 0 : kScreenWidth / 2, bar.y, kScreenWidth / 2, bar.h};
}

}  // namespace osp::rt::layout
