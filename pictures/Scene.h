// SPDX-License-Identifier: MIT
// Shapes painted in order and sampled 4x4 per pixel, so edges come out
// antialiased with at most 17 coverage steps (which keeps palettes small).
#pragma once

#include "Shape.h"

#include <cstdint>
#include <memory>
#include <vector>

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, not premultiplied
};

class Scene {
public:
    void add(std::unique_ptr<Shape> shape) { shapes_.push_back(std::move(shape)); }
    RgbaImage render(int width, int height) const;

private:
    std::vector<std::unique_ptr<Shape>> shapes_;
};
