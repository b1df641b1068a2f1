// SPDX-License-Identifier: MIT
// A simple polygon (even-odd fill), optionally grown by a border width so
// the same outline can be drawn as a rim behind the fill.
#pragma once

#include "Shape.h"

#include <vector>

struct Point {
    double x, y;
};

class Polygon : public Shape {
public:
    Polygon(std::vector<Point> points, double border, std::uint32_t argb);

    bool contains(double x, double y) const override;
    Box bounds() const override;

private:
    bool inside(double x, double y) const;
    bool nearEdge(double x, double y) const;

    std::vector<Point> points_;
    double border_;
};
