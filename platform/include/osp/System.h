// SPDX-License-Identifier: MIT
// Osp::System: battery, charger and screen events.
#pragma once

#include <osp/Base.h>
#include <osp/Runtime.h>

namespace Osp {
namespace System {

enum BatteryLevel {
    BATTERY_FULL,      // 100 %
    BATTERY_HIGH,      // 25 % and above
    BATTERY_LOW,       // 5 % to 24 %
    BATTERY_CRITICAL,  // 1 % to 4 %
    BATTERY_EMPTY,     // 0 %
};

class Battery {
public:
    // The charge in percent, 0 to 100. On failure the argument keeps its value.
    static Osp::Base::result GetCurrentLevelInPercentage(int& level);
    // On failure the argument keeps its value.
    static Osp::Base::result IsCharging(bool& charging);

private:
    Battery() = delete;
};

class IChargingEventListener : public virtual Osp::Base::Runtime::IEventListener {
public:
    // Called once for each connection or removal of the charger.
    virtual void OnChargingStateChanged(bool charging) = 0;
};

class IScreenEventListener : public virtual Osp::Base::Runtime::IEventListener {
public:
    virtual void OnScreenOn() = 0;
    virtual void OnScreenOff() = 0;
};

class PowerManager {
public:
    PowerManager() = default;
    // One listener for the whole application; a later call replaces it.
    static Osp::Base::result SetChargingEventListener(IChargingEventListener& listener);
};

}  // namespace System
}  // namespace Osp
