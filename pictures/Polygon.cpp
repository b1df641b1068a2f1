// SPDX-License-Identifier: MIT
#include "Polygon.h"

#include <algorithm>
#include <utility>

// Tests a point in two ways: inside() counts edge crossings and nearEdge() measures the distance
// to each edge; contains() uses the second only when there is a border. Each loop pairs a point
// with the one before it, starting from the last, so the outline closes itself.
Polygon::Polygon(std::vector<Point> points, double border, std::uint32_t argb)
    : Shape(argb), points_(std::move(points)), border_(border) {}

bool Polygon::contains(double x, double y) const { return inside(x, y) || (border_ > 0 && nearEdge(x, y)); }

bool Polygon::inside(double x, double y) const {
    bool in = false;
    for (std::size_t i = 0, j = points_.size() - 1; i < points_.size(); j = i++) {
        const Point& a = points_[i];
        const Point& b = points_[j];
        // An edge counts only when one end is above y and the other is not, so level edges are
        // skipped and b.y - a.y is never zero here.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

bool Polygon::nearEdge(double x, double y) const {
    for (std::size_t i = 0, j = points_.size() - 1; i < points_.size(); j = i++) {
        const Point& a = points_[j];
        const Point& b = points_[i];
        double ex = b.x - a.x, ey = b.y - a.y;
        // Clamping keeps the nearest point on the edge: from (0, 0) to (10, 0), the point (12, 1)
        // gives t = 1.2, cut to 1, and a squared distance of 5.
        double t = std::clamp(((x - a.x) * ex + (y - a.y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        double dx = a.x + t * ex - x, dy = a.y + t * ey - y;
        if (dx * dx + dy * dy <= border_ * border_) {
            return true;
        }
    }
    return false;
}

Box Polygon::bounds() const {
    // Needs at least one point.
    Box b{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (const Point& p : points_) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    // nearEdge() reaches border_ beyond the outline, so the box must too.
    return {b.x0 - border_, b.y0 - border_, b.x1 + border_, b.y1 + border_};
}
