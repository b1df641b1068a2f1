// SPDX-License-Identifier: MIT
// Battery readings and the charging listener.
#include "lifecycle/RunningApplication.h"
#include "lifecycle/Runtime.h"

using namespace Osp::Base;
using osp::rt::Access;

namespace Osp::System {

// Answers device queries from the running runtime and hands it the charging listener. Each call
// looks the runtime up afresh and returns E_INVALID_STATE when none is running. The two readings
// come from one battery snapshot but have separate validity flags, so the level can fail while the
// charging state succeeds.
result Battery::GetCurrentLevelInPercentage(int& level) {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    if (!rt) return E_INVALID_STATE;
    // A failed reading leaves level as it was.
    const osp::rt::BatterySnapshot& b = rt->battery();
    if (!b.levelOk) return E_FAILURE;
    level = b.level;
    return E_SUCCESS;
}

result Battery::IsCharging(bool& charging) {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    if (!rt) return E_INVALID_STATE;
    const osp::rt::BatterySnapshot& b = rt->battery();
    if (!b.chargingOk) return E_FAILURE;
    charging = b.charging;
    return E_SUCCESS;
}

result PowerManager::SetChargingEventListener(IChargingEventListener& listener) {
    osp::rt::Runtime* rt = osp::rt::running_runtime();
    if (!rt) return E_INVALID_STATE;
    // The listener is handed over as an Access::ref, not as a bare pointer.
    rt->life().set_charging_listener(Access::ref(listener));
    return E_SUCCESS;
}

}  // namespace Osp::System
