// SPDX-License-Identifier: MIT
#include "screen/ButtonFocus.h"

#include <algorithm>

namespace osp::rt {

namespace {

// The same buttons, whatever their selection: only a new set moves the focus.
bool same_buttons(const std::vector<ScreenModel::Button>& a, const std::vector<ScreenModel::Button>& b) {
    // The four-iterator std::equal is false for lists of different lengths, so an added or removed
    // button makes a new set.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.text == y.text && x.radio == y.radio && x.area.y == y.area.y;
    });
}

}  // namespace

bool ButtonFocus::follow(const std::vector<ScreenModel::Button>& buttons) {
    const bool same = same_buttons(buttons, buttons_);
    // Copied even when the set is the same, since area() must answer with the latest rectangles.
    buttons_ = buttons;
    if (same) return false;
    const int before = index_;
    auto selected = std::find_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.selected; });
    // With nothing selected the first button gets the focus.
    index_ = buttons.empty() ? -1 : selected != buttons.end() ? int(selected - buttons.begin()) : 0;
    return index_ != before;
}

bool ButtonFocus::move(int step) {
    const int n = int(buttons_.size());
    if (n == 0) return false;
    // The second % n brings a negative remainder back into range: with three buttons, back from 0
    // gives (-1 + 3) % 3 = 2.
    index_ = ((index_ < 0 ? 0 : index_ + step) % n + n) % n;
    return true;
}

const Rect* ButtonFocus::area() const {
    return index_ >= 0 && index_ < int(buttons_.size()) ? &buttons_[std::size_t(index_)].area : nullptr;
}

}  // namespace osp::rt
