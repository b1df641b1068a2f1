// Battery readings and the charging listener.
#include "controls/Impl.h"
#include "lifecycle/Host.h"

using namespace Osp::Base;
using osp::rt::Access;
using osp::rt::Host;

namespace Osp::System {

result Battery::GetCurrentLevelInPercentage(int& level) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    // A failed reading leaves level as it was.
    const osp::rt::BatterySnapshot& b = rt->battery();
    if (!b.levelOk) return E_FAILURE;
    level = b.level;
    return E_SUCCESS;
}

result Battery::IsCharging(bool& charging) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    const osp::rt::BatterySnapshot& b = rt->battery();
    if (!b.chargingOk) return E_FAILURE;
    charging = b.charging;
    return E_SUCCESS;
}

result PowerManager::SetChargingEventListener(IChargingEventListener& listener) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    rt->set_charging_listener(Access::ref(listener));
    return E_SUCCESS;
}

} // namespace Osp::System
