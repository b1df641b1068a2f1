// SPDX-License-Identifier: MIT
// The device's look, shared by the composer and every control that paints
// itself: its colours, and text fitted to a width.
#pragma once

#include "draw/Text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace osp::rt {

class Theme {
public:
    // A dark status strip, a deep blue title bar, a dark softkey bar with
    // raised keys; light controls with one accent.
    static constexpr std::uint32_t kIndicatorBg = 0xFF0E1116;
    static constexpr std::uint32_t kTitleTop = 0xFF2C6496;
    static constexpr std::uint32_t kTitleBottom = 0xFF1B4670;
    static constexpr std::uint32_t kSoftkeyBarBg = 0xFF15181D;
    static constexpr std::uint32_t kSoftkeyFace = 0xFF2E3540;
    static constexpr std::uint32_t kSoftkeyEdge = 0xFF46505E;
    static constexpr std::uint32_t kLight = 0xFFFFFFFF;
    static constexpr std::uint32_t kDivider = 0xFFD7DCE2;
    static constexpr std::uint32_t kButtonFace = 0xFFF4F6F9;
    static constexpr std::uint32_t kButtonEdge = 0xFFCBD2DA;
    static constexpr std::uint32_t kButtonText = 0xFF1C232B;
    static constexpr std::uint32_t kAccent = 0xFF1F5C99;

    // Text sizes are em heights in pixels; a text wider than its room is
    // drawn smaller so that it fits, as a phone's list does (not below 10).
    TextStyle fitted(const std::string& text, int size, int width, std::uint32_t argb, Weight w = Weight::Regular);
    // The size a list column is drawn in, given the largest that fits all its
    // texts now: the size it was last drawn in while that still fits, so a
    // column does not change size from one refresh to the next as its digits
    // change; smaller only when a text no longer fits. A column is known by
    // its element's id, asked size and width.
    int column_size(int elementId, int size, int width, int fitsNow);
    // The text a list column is measured by: its first number widened with
    // leading zeros to the next whole group of three digits, so that a
    // count which gains a digit (99hr to 103hr) fits the same size and the
    // column is the same whichever state the first frame showed. Later
    // numbers are parts of the first (minutes, decimals) and keep their
    // width.
    static std::string column_measure(const std::string& text);

private:
    struct Column {
        int id, size, width;
        bool operator==(const Column&) const = default;
    };
    std::vector<std::pair<Column, int>> columns_;
    // Finding a size measures the text once per size tried, and every
    // refresh asks again for the same texts, so the answers are kept (by
    // content); texts that change each refresh (a clock) must not grow the
    // table without end.
    static constexpr std::size_t kMaxFittedSizes = 256;
    std::unordered_map<std::string, int> fittedSizes_;
};

}  // namespace osp::rt
