#include "battery/BatterySource.h"

namespace osp::rt {

// Every set is worth a refresh: scripts set a level to see it drawn.
void SimulatedBattery::set_level(int level)
{
    level_ = level;
    if (changed)
        changed();
}

// Only a real change counts, since the runtime turns it into a charger event.
void SimulatedBattery::set_charging(bool on)
{
    if (on == charging_)
        return;
    charging_ = on;
    if (changed)
        changed();
}

} // namespace osp::rt
