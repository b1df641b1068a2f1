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
    return rt->battery_level(level) ? E_SUCCESS : E_FAILURE;
}

result Battery::IsCharging(bool& charging) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    return rt->battery_charging(charging) ? E_SUCCESS : E_FAILURE;
}

result PowerManager::SetChargingEventListener(IChargingEventListener& listener) {
    Host* rt = Host::current();
    if (!rt) return E_INVALID_STATE;
    rt->chargingListener = Access::ref(listener);
    return E_SUCCESS;
}

} // namespace Osp::System
