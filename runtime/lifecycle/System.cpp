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
    int v = level;
    if (!rt->battery_level(v)) return E_FAILURE;
    level = v;
    return E_SUCCESS;
}

result Battery::IsCharging(bool& charging) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    bool v = charging;
    if (!rt->battery_charging(v)) return E_FAILURE;
    charging = v;
    return E_SUCCESS;
}

result PowerManager::SetChargingEventListener(IChargingEventListener& listener) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    rt->chargingListener = Access::ref(listener);
    return E_SUCCESS;
}

} // namespace Osp::System
