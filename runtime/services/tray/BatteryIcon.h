// SPDX-License-Identifier: MIT
// The tray icon's picture: a battery on its side, filled in 10 % steps,
// amber at or below the low level and red, outlined red and marked "!", at
// or below the critical level while discharging, with a bolt while
// charging; a light rim round the dark outline shows it on dark panels.
// Each size is laid out in whole pixels of its own. Drawn by the runtime's own
// primitives; what decides the picture is its Key, so an unchanged key
// means an unchanged icon.
#pragma once

#include "draw/Pixmap.h"
#include "services/power/PowerSummary.h"

namespace osp::rt {

struct BatteryIconKey {
    bool known = false;
    int step = 0;  // 0..10 tenths filled
    bool charging = false;
    int warning = 0;  // 0 none, 1 low, 2 critical
    bool operator==(const BatteryIconKey&) const = default;
};

BatteryIconKey battery_icon_key(const power::PowerSummary& state, int low, int critical);
// A size x size picture, transparent around the battery.
Pixmap draw_battery_icon(const BatteryIconKey& key, int size);

namespace icon_colour {
inline constexpr std::uint32_t kOutline = 0xFF2E3436, kInside = 0xFFF2F2F2, kNormal = 0xFF4E9A06, kLow = 0xFFF0A000,
                               kCritical = 0xFFD01010, kBolt = 0xFFFFD21F, kRim = 0xE0FFFFFF;
}

}  // namespace osp::rt
