// SPDX-License-Identifier: MIT
// Zelvora's icon: the status screen's battery, three quarters charged, on a
// 128-unit square. The same shapes give the scalable SVG and every fixed
// size, so the icons never depend on an SVG renderer being installed.
#pragma once

#include "Scene.h"

#include <string>

class IconArt {
public:
    static constexpr int kUnits = 128;

    static RgbaImage render(int size);
    static std::string svg();
};
