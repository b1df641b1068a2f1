// SPDX-License-Identifier: MIT
#include "services/history/ChargeLimit.h"

namespace osp::rt::history {

ChargeLimitPolicy::Actions ChargeLimitPolicy::update(const power::PowerSummary& state) {
    Actions a;
    if (!state.present) return a;
    if (!state.charging) {
        a.withdraw = reminded_;
        reminded_ = false;
        return a;
    }
    // Plugged in above the level already is as much a reason to unplug.
    if (!reminded_ && state.level >= fullAt_) {
        reminded_ = true;
        a.remind = true;
    }
    return a;
}

}  // namespace osp::rt::history
