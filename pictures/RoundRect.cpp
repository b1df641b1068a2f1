// SPDX-License-Identifier: MIT
#include "RoundRect.h"

#include <algorithm>

// Accepts a point that lies in both the clip box and the rounded box; without a clip, the box
// serves as its own. Both boxes are half-open, so a point on x1 or y1 is outside.
RoundRect::RoundRect(Box box, double radius, std::uint32_t argb) : RoundRect(box, radius, box, argb) {}

RoundRect::RoundRect(Box box, double radius, Box clip, std::uint32_t argb)
    : Shape(argb), box_(box), radius_(radius), clip_(clip) {}

bool RoundRect::contains(double x, double y) const {
    if (x < clip_.x0 || x >= clip_.x1 || y < clip_.y0 || y >= clip_.y1) {
        return false;
    }
    if (x < box_.x0 || x >= box_.x1 || y < box_.y0 || y >= box_.y1) {
        return false;
    }
    // Distance into the corner square, zero along the straight edges.
    double dx = std::max({box_.x0 + radius_ - x, x - (box_.x1 - radius_), 0.0});
    double dy = std::max({box_.y0 + radius_ - y, y - (box_.y1 - radius_), 0.0});
    // For a 10 by 10 box at the origin with radius 3, (1, 1) gives 8 <= 9 and is inside, while
    // (0.5, 0.5) gives 12.5 and is cut off.
    return dx * dx + dy * dy <= radius_ * radius_;
}

Box RoundRect::bounds() const {
    return {std::max(box_.x0, clip_.x0), std::max(box_.y0, clip_.y0), std::min(box_.x1, clip_.x1),
            std::min(box_.y1, clip_.y1)};
}
