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

} // namespace osp::rt
