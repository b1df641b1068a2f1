// SPDX-License-Identifier: MIT
#include "services/notify/WarningPolicy.h"

namespace osp::rt {

// Decides on each battery reading which warnings to raise or withdraw, from flags kept between
// calls. Re-arming comes before the level tests, and a charging reading returns before them, so it
// can withdraw but not warn.
WarningPolicy::Actions WarningPolicy::update(const power::PowerSummary& s, std::int64_t nowMs) {
    Actions a;
    if (!s.present) return a;
    if (critical_ > 0 && s.level > critical_ + kRearmAbove) commandArmed_ = true;
    if (s.charging) {
        if (chargingSince_ < 0) chargingSince_ = nowMs;
        if (nowMs - chargingSince_ >= kChargerRearmMs) commandArmed_ = true;
        a.withdraw = warned_;
        warned_ = false;
        lowArmed_ = criticalArmed_ = true;
        return a;
    }
    // Readings come only when something changed: a charger that stayed in
    // long enough is seen when it goes.
    if (chargingSince_ >= 0 && nowMs - chargingSince_ >= kChargerRearmMs) commandArmed_ = true;
    chargingSince_ = -1;
    if (low_ > 0 && s.level > low_ + kRearmAbove) lowArmed_ = true;
    if (critical_ > 0 && s.level > critical_ + kRearmAbove) criticalArmed_ = true;
    if (critical_ > 0 && s.level <= critical_ && criticalArmed_) {
        a.critical = true;
        a.command = commandArmed_;
        // Low is disarmed too: with low 20 and critical 5, a fall to 4 followed by a rise to 6
        // would otherwise add a low warning after the critical one.
        criticalArmed_ = lowArmed_ = commandArmed_ = false;
    } else if (low_ > 0 && s.level <= low_ && lowArmed_) {
        a.low = true;
        lowArmed_ = false;
    }
    warned_ = warned_ || a.low || a.critical;
    return a;
}

}  // namespace osp::rt
