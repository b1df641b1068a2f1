// SPDX-License-Identifier: MIT
// A rectangle with rounded corners, optionally cut to a clip box (for bands).
#pragma once

#include "Shape.h"

class RoundRect : public Shape {
public:
    RoundRect(Box box, double radius, std::uint32_t argb);
    RoundRect(Box box, double radius, Box clip, std::uint32_t argb);

    bool contains(double x, double y) const override;
    Box bounds() const override;

private:
    Box box_;
    double radius_;
    Box clip_;
};
