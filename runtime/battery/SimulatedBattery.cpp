// SPDX-License-Identifier: MIT
#include "battery/BatterySource.h"

#include <algorithm>

namespace osp::rt {

// Every set is worth a refresh: scripts set a level to see it drawn.
void SimulatedBattery::set_level(int level) {
    level_ = level;
    if (changed) changed();
}

void SimulatedBattery::step(int delta) { set_level(std::clamp(level_ + delta, 0, 100)); }

// Only a real change counts, since the runtime turns it into a charger event.
void SimulatedBattery::set_charging(bool on) {
    if (on == charging_) return;
    charging_ = on;
    if (changed) changed();
}

}  // namespace osp::rt
