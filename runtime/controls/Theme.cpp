// SPDX-License-Identifier: MIT
#include "controls/Theme.h"

namespace osp::rt {

TextStyle Theme::fitted(const std::string& text, int size, int width, std::uint32_t argb, Weight w) {
    TextStyle st{size, argb, w};
    std::string key = text;
    key.append({'\0', char(w), char(size), char(size >> 8), char(width), char(width >> 8), char(width >> 16)});
    if (auto it = fittedSizes_.find(key); it != fittedSizes_.end()) {
        st.pixelSize = it->second;
        return st;
    }
    while (st.pixelSize > 10 && text_width(text, st) > width) st.pixelSize -= 1;
    if (fittedSizes_.size() >= kMaxFittedSizes) fittedSizes_.clear();
    fittedSizes_.emplace(std::move(key), st.pixelSize);
    return st;
}

std::string Theme::column_measure(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    bool first = true;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < '0' || text[i] > '9') {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        const std::size_t digits = end - i;
        // Zeros only: the font's digits are all of one width, and so is this.
        out.append(first ? (3 - digits % 3) % 3 + digits : digits, '0');
        first = false;
        i = end;
    }
    return out;
}

int Theme::column_size(int elementId, int size, int width, int fitsNow) {
    const Column key{elementId, size, width};
    for (auto& [column, drawn] : columns_)
        if (column == key) {
            if (drawn > fitsNow) drawn = fitsNow;
            return drawn;
        }
    // A handful of columns on any screen; a new layout of the same form must
    // not grow this without end.
    if (columns_.size() >= 64) columns_.clear();
    columns_.emplace_back(key, fitsNow);
    return fitsNow;
}

}  // namespace osp::rt
