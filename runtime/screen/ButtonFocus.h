// SPDX-License-Identifier: MIT
// Keyboard focus over a screen's check buttons, as the screen keeps it for
// every display that takes keys: Tab and the arrows move it, Enter or Space
// press the focused button. A new set of buttons (another form) starts on the
// selected one.
#pragma once

#include "display/ScreenModel.h"

#include <vector>

namespace osp::rt {

class ButtonFocus {
public:
    // Follows the buttons on the screen; true when the focus moved.
    bool follow(const std::vector<ScreenModel::Button>& buttons);
    // One step forward (+1) or back (-1), round the ends; true when it moved.
    bool move(int step);
    // The focused button's index, -1 when there is none.
    int index() const { return index_; }
    bool empty() const { return buttons_.empty(); }
    // The focused button's area, null when there is none.
    const Rect* area() const;

private:
    std::vector<ScreenModel::Button> buttons_;
    int index_ = -1;
};

}  // namespace osp::rt
