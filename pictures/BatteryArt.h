// SPDX-License-Identifier: MIT
// The battery pictures: one per level step and colour scheme, and the
// charging picture shared by all schemes. Every picture is 480x270.
#pragma once

#include "Scene.h"

#include <cstdint>
#include <string>

struct Palette {
    std::uint32_t outline;
    std::uint32_t interior;
    std::uint32_t emptyCell;
    std::uint32_t fill;
    std::uint32_t shine;
    std::uint32_t lowFill;  // 10 % and 20 %: the warning tint of the scheme
    std::uint32_t lowShine;
};

class BatteryArt {
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 270;

    // "Green", "Red", "Blue" or "Violet"; anything else gives Green.
    static Palette paletteFor(const std::string& scheme);
    // level: 10, 20, ..., 100.
    static RgbaImage level(const Palette& palette, int level);
    static RgbaImage charging();
};
