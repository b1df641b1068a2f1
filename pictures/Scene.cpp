// SPDX-License-Identifier: MIT
#include "Scene.h"

namespace {

// Rasterises the shapes by testing 16 points in each pixel that some shape's bounds touch. Each
// point takes the colour of a single shape or stays transparent, and render() averages those
// colours weighted by alpha. The shapes are only read and stay owned by the scene.
constexpr int kGrid = 4;
constexpr int kSamples = kGrid * kGrid;

}  // namespace

RgbaImage Scene::render(int width, int height) const {
    RgbaImage image{width, height, std::vector<std::uint32_t>(std::size_t(width) * height, 0)};
    std::vector<Box> bounds;
    for (const auto& s : shapes_) {
        bounds.push_back(s->bounds());
    }
    std::vector<const Shape*> candidates;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            candidates.clear();
            for (std::size_t i = 0; i < shapes_.size(); ++i) {
                if (bounds[i].overlaps(px, py, px + 1, py + 1)) {
                    candidates.push_back(shapes_[i].get());
                }
            }
            if (candidates.empty()) {
                continue;
            }
            std::uint32_t sumA = 0, sumR = 0, sumG = 0, sumB = 0;
            for (int sy = 0; sy < kGrid; ++sy) {
                for (int sx = 0; sx < kGrid; ++sx) {
                    double x = px + (sx + 0.5) / kGrid;
                    double y = py + (sy + 0.5) / kGrid;
                    std::uint32_t c = 0;
                    // Goes from the last shape added to the first and stops at the first hit, so
                    // the top shape hides the ones below even when it is translucent.
                    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
                        if ((*it)->contains(x, y)) {
                            c = (*it)->colour();
                            break;
                        }
                    }
                    std::uint32_t a = c >> 24;
                    sumA += a;
                    sumR += a * ((c >> 16) & 0xFF);
                    sumG += a * ((c >> 8) & 0xFF);
                    sumB += a * (c & 0xFF);
                }
            }
            // Leaves the pixel transparent and keeps channel() from dividing by zero.
            if (sumA == 0) {
                continue;
            }
            // Adding half the divisor rounds to nearest. With 8 of 16 samples at 0xFFFF0000, sumA
            // is 2040 and sumR 520200, giving alpha 128 and red 255.
            auto channel = [sumA](std::uint32_t sum) { return (sum + sumA / 2) / sumA; };
            std::uint32_t a = (sumA + kSamples / 2) / kSamples;
            image.pixels[std::size_t(py) * width + px] =
                (a << 24) | (channel(sumR) << 16) | (channel(sumG) << 8) | channel(sumB);
        }
    }
    return image;
}
