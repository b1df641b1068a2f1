// SPDX-License-Identifier: MIT
// A filled region of one colour, tested point by point while a scene is sampled.
#pragma once

#include <cstdint>

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool overlaps(double ax0, double ay0, double ax1, double ay1) const {
        return ax0 < x1 && ax1 > x0 && ay0 < y1 && ay1 > y0;
    }
};

class Shape {
public:
    explicit Shape(std::uint32_t argb) : colour_(argb) {}
    virtual ~Shape() = default;

    virtual bool contains(double x, double y) const = 0;
    virtual Box bounds() const = 0;
    std::uint32_t colour() const { return colour_; }

private:
    std::uint32_t colour_;
};
