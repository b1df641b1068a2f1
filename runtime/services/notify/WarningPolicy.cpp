#include "services/notify/WarningPolicy.h"

namespace osp::rt {

WarningPolicy::Actions WarningPolicy::update(const power::PowerSummary& s) {
    Actions a;
    if (!s.present) return a;
    if (s.charging) {
        a.withdraw = warned_;
        warned_ = false;
        lowArmed_ = criticalArmed_ = true;
        return a;
    }
    if (low_ > 0 && s.level > low_ + kRearmAbove) lowArmed_ = true;
    if (critical_ > 0 && s.level > critical_ + kRearmAbove) criticalArmed_ = true;
    if (critical_ > 0 && s.level <= critical_ && criticalArmed_) {
        a.critical = true;
        criticalArmed_ = lowArmed_ = false;
    } else if (low_ > 0 && s.level <= low_ && lowArmed_) {
        a.low = true;
        lowArmed_ = false;
    }
    warned_ = warned_ || a.low || a.critical;
    return a;
}

} // namespace osp::rt
